#include "key_exchange.h"

#include <memory>
#include <mutex>

#include "bounds.h"
#include "failure.h"
#include "public_key.h"
#include "settings.h"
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
  static std::mutex m;
  static std::unique_ptr<UserKey> key;
  std::lock_guard<std::mutex> lock(m);
  try {
    if (!key) key = UserKey::loadOrCreate(userKeyPath());
  } catch (const wire::Error& e) {
    fail(serial, std::string("the TV asks for an authentication key (AUTH), and ") + e.what());
  }
  return *key;
}

void send(plat::Socket& s, const std::string& serial, std::uint32_t type, const std::string& payload) {
  std::string packet = wire::encodePacket(wire::kAuth, type, 0, payload);
  trace::bytes("server", "-> " + serial + " AUTH " + std::to_string(type), payload);
  try {
    s.writeAll(packet.data(), packet.size(), wire::after(bounds::kPacketRest));
  } catch (const wire::Error& e) {
    fail(serial, std::string("handshake failed: ") + e.what());
  }
}

// The TV's next packet but a lock-state broadcast; nullopt when it closed the connection.
std::optional<wire::Packet> receive(plat::Socket& s, const std::string& serial, wire::Deadline due) {
  std::optional<wire::Packet> p;
  do p = wire::readPacket(s, wire::kHostMaxPayload, due);
  while (p && p->command == wire::kStat);
  if (p)
    trace::bytes("server", "<- " + serial + " " + wire::commandName(p->command) + " " + std::to_string(p->arg0),
                 p->payload);
  return p;
}

}  // namespace

wire::Packet answerAuth(plat::Socket& s, const std::string& serial, wire::Packet request, const AllowPrompt& prompt) {
  enum class Sent { Nothing, Signature, PublicKey } sent = Sent::Nothing;
  std::optional<wire::Packet> p = std::move(request);
  while (p->command != wire::kCnxn) {
    if (p->command != wire::kAuth || p->arg0 != wire::kAuthToken || p->payload.size() != wire::kAuthTokenSize)
      fail(serial, "handshake answered with " + wire::commandName(p->command) + " " + std::to_string(p->arg0));
    std::chrono::milliseconds wait = bounds::kHandshake;
    if (sent == Sent::Nothing) {
      send(s, serial, wire::kAuthSignature, userKey(serial).signToken(p->payload));
      sent = Sent::Signature;
    } else if (sent == Sent::Signature && prompt) {
      // The TV does not know the key: it may now ask its user to allow this PC.
      send(s, serial, wire::kAuthPublicKey, wire::encodeAuthPublicKey(userKey(serial).publicKey(), userAtHost()));
      sent = Sent::PublicKey;
      wait = allowWait();
      prompt(wait);
    } else {
      fail(serial, kRefused);
    }
    try {
      p = receive(s, serial, wire::after(wait));
    } catch (const wire::Timeout&) {
      if (sent == Sent::PublicKey)
        fail(serial, "the TV did not accept this PC's key within " + seconds(wait) +
                         " (allow this PC on the TV's screen and try again)");
      fail(serial, "no answer to this PC's key within " + seconds(wait));
    } catch (const wire::Error& e) {
      fail(serial, std::string("handshake failed: ") + e.what());
    }
    if (!p) fail(serial, kRefused);
  }
  return std::move(*p);
}

}  // namespace bridge
