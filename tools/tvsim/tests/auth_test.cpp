// A TV that asks for a key: what it answers each thing a PC may send after its token. Only a
// signature of the current token by a key it knows lets the PC in; a public key that a TV's
// verifier would trip over ends the link.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base64.h"
#include "codec.h"
#include "fd_stream.h"
#include "harness.h"
#include "public_key.h"
#include "raw_link.h"
#include "user_key.h"

namespace {

using namespace std::chrono_literals;

std::string publicLine(const bridge::UserKey& key) {
  std::string text = wire::encodeAuthPublicKey(key.publicKey(), "tester@test");
  text.pop_back();  // the NUL
  return text;
}

// The key's text with one byte of rr changed, its base64 made again.
std::string withBadRr(const bridge::UserKey& key) {
  std::string line = publicLine(key);
  std::string raw = *wire::unbase64(line.substr(0, line.find(' ')));
  raw[8 + wire::kAuthModulusBytes + 5] ^= 0x10;
  return wire::base64(raw) + " tester@test" + '\0';
}

TEST(Auth, OnlyASignatureOfTheTokenByAKnownKeyLetsThePcIn) {
  std::string dir = harness::tempDir("auth");
  auto known = bridge::UserKey::loadOrCreate(dir + "/known.key");
  auto stranger = bridge::UserKey::loadOrCreate(dir + "/stranger.key");
  harness::writeFile(dir + "/keys", publicLine(*known) + "\n");

  using Answer = std::function<std::pair<std::uint32_t, std::string>(const std::string& token)>;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Answer answer;
    std::string seen;  // the TV's next packet, or "closed"
  };
  const std::string keys = "known-keys=" + dir + "/keys";
  const std::vector<Case> cases = {
      {"a signature by the known key",
       {"--auth", keys},
       [&](const std::string& t) {
         return std::pair{wire::kAuthSignature, known->signToken(t)};
       },
       "CNXN"},
      {"that signature with one bit flipped",
       {"--auth", keys},
       [&](const std::string& t) {
         std::string sig = known->signToken(t);
         sig[100] ^= 0x04;
         return std::pair{wire::kAuthSignature, sig};
       },
       "AUTH 1"},
      {"the known key's signature of another token",
       {"--auth", keys},
       [&](const std::string& t) {
         std::string other = t;
         other[0] ^= 0x01;
         return std::pair{wire::kAuthSignature, known->signToken(other)};
       },
       "AUTH 1"},
      {"a signature by a key the TV does not know",
       {"--auth", keys},
       [&](const std::string& t) {
         return std::pair{wire::kAuthSignature, stranger->signToken(t)};
       },
       "AUTH 1"},
      {"the known key's signature to a TV that refuses every key",
       {"--fault", "auth"},
       [&](const std::string& t) {
         return std::pair{wire::kAuthSignature, known->signToken(t)};
       },
       "AUTH 1"},
      {"a public key whose rr does not belong to its modulus",
       {"--auth", keys},
       [&](const std::string&) {
         return std::pair{wire::kAuthPublicKey, withBadRr(*stranger)};
       },
       "closed"},
      {"a public key to a TV that refuses every key",
       {"--fault", "auth"},
       [&](const std::string&) {
         return std::pair{wire::kAuthPublicKey, publicLine(*stranger) + '\0'};
       },
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TvSim tv(c.args, dir + "/state");
    int fd = rawlink::connectLoopback(tv.port());
    ASSERT_GE(fd, 0);
    harness::FdStream s(fd);
    auto send = [&](std::uint32_t command, std::uint32_t arg0, std::string_view payload) {
      std::string p = wire::encodePacket(command, arg0, wire::kHostMaxPayload, payload);
      s.writeAll(p.data(), p.size(), wire::Clock::now());
    };
    send(wire::kCnxn, wire::kHostVersion, std::string_view(wire::kHostBanner, sizeof wire::kHostBanner));
    auto token = wire::readPacket(s, wire::kHostMaxPayload, wire::after(10s));
    ASSERT_TRUE(token && token->command == wire::kAuth && token->arg0 == wire::kAuthToken);
    ASSERT_EQ(token->payload.size(), wire::kAuthTokenSize);
    auto [type, payload] = c.answer(token->payload);
    send(wire::kAuth, type, payload);
    auto reply = wire::readPacket(s, wire::kHostMaxPayload, wire::after(10s));
    std::string seen = !reply                          ? "closed"
                       : reply->command == wire::kAuth ? "AUTH " + std::to_string(reply->arg0)
                                                       : wire::commandName(reply->command);
    EXPECT_EQ(seen, c.seen);
    // A second token is a new one.
    if (reply && reply->command == wire::kAuth) {
      EXPECT_NE(reply->payload, token->payload);
    }
    ::close(fd);
  }
  // Nothing was added to the keys the TV knows.
  EXPECT_EQ(harness::readFile(dir + "/keys"), publicLine(*known) + "\n");
}

}  // namespace
