#include "key_exchange.h"

#include <memory>

#include "bounds.h"
#include "failure.h"
#include "public_key.h"
#include "settings.h"
#include "threads.h"
#include "trace.h"
#include "user_key.h"
#include "wire.h"

namespace bridge {

namespace {

// The words the installer reads in the connect's log: keep "asks for an authentication key".
constexpr char kRefused[] = "the TV asks for an authentication key (AUTH) and refused this PC's key";

[[noreturn]] void fail(const std::string& serial, std::string detail) {
  throw wire::Failed({wire::FailKind::Handshake, serial, std::move(detail)});
}

// Read once per server: made on the first TV that asks, if the user has none yet.
const UserKey& userKey(const std::string& serial) {
  static plat::Mutex m;
  static std::unique_ptr<UserKey> key;
  plat::Lock lock(m);
  try {
    if (!key) key = UserKey::loadOrCreate(userKeyPath());
  } catch (const wire::Error& e) {
    fail(serial, std::string("the TV asks for an authentication key (AUTH), and ") + e.what());
  }
  return *key;
}

void send(plat::Socket& s, const std::string& serial, std::uint32_t type, const std::string& payload) {
  std::string packet = wire::encodePacket(wire::kAuth, type, 0, payload);
  trace::bytes("server", type == wire::kAuthSignature ? "-> AUTH 2 (signature)" : "-> AUTH 3 (public key)", payload);
  try {
    s.writeAll(packet.data(), packet.size(), wire::after(bounds::kPacketRest));
  } catch (const wire::Error& e) {
    fail(serial, std::string("handshake failed: ") + e.what());
  }
}

}  // namespace

wire::Packet answerAuth(plat::Socket& s, const std::string& serial, wire::Packet request, AllowPrompt* prompt) {
  wire::Packet p = std::move(request);
  for (int sent = 0; p.command != wire::kCnxn; ++sent) {
    if (p.command != wire::kAuth || p.arg0 != wire::kAuthToken || p.payload.size() != wire::kAuthTokenSize)
      fail(serial, "handshake answered with " + wire::commandName(p.command));
    // First the token signed; a TV that does not know the key asks again, and then may ask its
    // user to allow this PC once it has the public key.
    if (sent == 2 || (sent == 1 && !prompt)) fail(serial, kRefused);
    const UserKey& key = userKey(serial);
    std::chrono::milliseconds wait = sent == 0 ? bounds::kHandshake : allowWait();
    if (sent == 0) {
      send(s, serial, wire::kAuthSignature, key.signToken(p.payload));
    } else {
      send(s, serial, wire::kAuthPublicKey, wire::encodeAuthPublicKey(key.publicKey(), userAtHost()));
      prompt->waiting(wait);
    }
    std::optional<wire::Packet> next;
    try {
      // A lock-state broadcast may come in between.
      do next = wire::readPacket(s, wire::kHostMaxPayload, wire::after(wait));
      while (next && next->command == wire::kStat);
    } catch (const wire::Timeout&) {
      fail(serial, sent == 0 ? "no answer to this PC's key within " + seconds(wait)
                             : "the TV did not accept this PC's key within " + seconds(wait) +
                                   " (allow this PC on the TV's screen and try again)");
    } catch (const wire::Error& e) {
      fail(serial, std::string("handshake failed: ") + e.what());
    }
    if (!next) fail(serial, kRefused);
    p = std::move(*next);
    trace::bytes("server", "<- " + serial + " " + wire::commandName(p.command), p.payload);
  }
  return p;
}

}  // namespace bridge
