// The wire codec byte for byte, and its strictness towards what comes from the network.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "chunked_stream.h"
#include "codec.h"
#include "wire.h"

namespace {

using namespace std::string_literals;

// One deadline, fixed when the test program starts and five seconds ahead, is passed to every read
// below.
const auto kSoon = wire::Clock::now() + std::chrono::seconds(5);

TEST(Codec, EncodesTheHostHandshakeByteForByte) {
  // The payload is built with an explicit length of 7 so that the banner's NUL is counted in
  // data_length and in the sum: 0x68+0x6f+0x73+0x74+0x3a+0x3a+0 = 0x232.
  std::string p =
      wire::encodePacket(wire::kCnxn, wire::kHostVersion, wire::kHostMaxPayload, std::string("host::\0", 7));
  std::string expected = "CNXN"s                // command 0x4e584e43, little-endian
                         + "\x00\x00\x10\x00"s  // arg0: version 0x00100000
                         + "\x00\x00\x04\x00"s  // arg1: max payload 262144
                         + "\x07\x00\x00\x00"s  // data_length 7
                         + "\x32\x02\x00\x00"s  // data_check: byte sum of "host::\0" = 0x232
                         + "\xbc\xb1\xa7\xb1"s  // magic: command ^ 0xffffffff
                         + "host::\0"s;
  EXPECT_EQ(p, expected);
}

TEST(Codec, ReadsTheSameStreamInEveryChunkSize) {
  std::string stream = wire::encodePacket(wire::kOkay, 7, 1, {}) +
                       wire::encodePacket(wire::kWrte, 7, 1, "app_id[x] install completed\r\n") +
                       wire::encodePacket(wire::kStat, 1, 0, {}) + wire::encodePacket(wire::kClse, 7, 1, {});
  // Every chunk size from one byte to the whole stream, so a header or a payload split at any
  // offset must be put together again; the loop ends when readPacket returns empty at the stream's
  // end.
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    ChunkedStream s(stream, chunk);
    std::vector<std::uint32_t> commands;
    while (auto p = wire::readPacket(s, 4096, kSoon)) commands.push_back(p->command);
    ASSERT_EQ(commands, (std::vector<std::uint32_t>{wire::kOkay, wire::kWrte, wire::kStat, wire::kClse}))
        << "chunk size " << chunk;
  }
}

TEST(Codec, RejectsMalformedPackets) {
  std::string good = wire::encodePacket(wire::kWrte, 1, 2, "hello");
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t limit;
    const char* error;
  };
  // The header is six uint32 fields, so byte 20 is the first byte of the magic and byte 16 the
  // first of data_check; flipping one bit breaks just that field.
  std::string badMagic = good;
  badMagic[20] ^= 1;
  std::string badSum = good;
  badSum[16] ^= 1;
  // The bytes spell "ENCR", which is not among the commands the codec knows.
  std::string unknown = wire::encodePacket(0x52434e45 /* ENCR, which TVs do not use */, 1, 0, "x");
  // The payload is one byte short of "hello"; the header substring stops 10 bytes into the 24,
  // which the message names exactly.
  std::string truncated = good.substr(0, good.size() - 1);
  std::vector<Case> cases = {
      {"magic", badMagic, 4096, "bad packet magic"},
      {"checksum", badSum, 4096, "bad payload checksum"},
      {"unknown command", unknown, 4096, "unknown packet command"},
      {"over the limit", good, 4, "exceeds the limit of 4"},
      {"truncated payload", truncated, 4096, "closed after"},
      {"truncated header", good.substr(0, 10), 4096, "closed after 10 of 24 bytes"},
  };
  for (const auto& c : cases) {
    // Three bytes per read puts every field across chunk boundaries, so each error must be found
    // on data that came in pieces.
    ChunkedStream s(c.bytes, 3);
    try {
      wire::readPacket(s, c.limit, kSoon);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const wire::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// What the TV's daemon and the platform's tool take, so must we: a checksum field of 0 (not
// computed), and AUTH, with which the newest TVs may answer the handshake.
TEST(Codec, AcceptsWhatThePlatformsOwnToolsAccept) {
  // replace(16, 4, 4, '\0') zeroes the data_check field, which must then be taken as not computed
  // rather than as a wrong sum.
  std::string zeroSum = wire::encodePacket(wire::kWrte, 1, 2, "hello").replace(16, 4, 4, '\0');
  // Twenty bytes, the size of an AUTH token.
  std::string auth = wire::encodePacket(wire::kAuth, 1, 0, std::string(20, '\x7f'));
  for (const auto& [bytes, command, payload] : {std::tuple{zeroSum, wire::kWrte, std::string("hello")},
                                                std::tuple{auth, wire::kAuth, std::string(20, '\x7f')}}) {
    ChunkedStream s(bytes, 3);
    auto p = wire::readPacket(s, 4096, kSoon);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->command, command);
    EXPECT_EQ(p->payload, payload);
  }
  EXPECT_EQ(wire::commandName(wire::kAuth), "AUTH");
}

TEST(Codec, PayloadSumIsTheByteSumForEveryLengthAndAlignment) {
  std::string bytes(70000, '\0');
  // Bytes run 0xff down to 0xf9, so each has its top bit set: a sum that read them as signed char
  // would come out wrong.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(0xff - i % 7);
  for (std::size_t start : {0u, 1u, 5u}) {
    // Lengths around 8, 1024 and 65536, read from offsets 0, 1 and 5, test every alignment; the
    // largest, 5 + 69990, stays within the 70000 bytes.
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 65536u, 69990u}) {
      std::uint32_t expected = 0;
      for (std::size_t i = start; i < start + len; ++i) expected += static_cast<unsigned char>(bytes[i]);
      EXPECT_EQ(wire::payloadSum(std::string_view(bytes).substr(start, len)), expected) << start << "+" << len;
    }
  }
}

TEST(Codec, HexLengthsAreExactlyFourDigits) {
  EXPECT_EQ(wire::parseHex4("000c"), 12u);
  EXPECT_EQ(wire::parseHex4("FFFF"), 0xffffu);
  for (const char* bad : {"", "00c", "0000c", "00 c", "-00c", "0x0c", "00g0"})
    EXPECT_FALSE(wire::parseHex4(bad)) << bad;
  EXPECT_EQ(wire::encodeRequest("host:version"), "000chost:version");
  // 2048 bytes, kRequestMax, encode as "0800"; 2049 is over the limit and 65536 would need five
  // hex digits.
  EXPECT_EQ(wire::encodeRequest(std::string(2048, 'a')).substr(0, 4), "0800");
  // Past the limit the length would no longer be what the server accepts (from 64 KiB not
  // even four digits): refused where the request is made.
  for (std::size_t size : {2049u, 65536u})
    EXPECT_THROW(wire::encodeRequest(std::string(size, 'a')), wire::Error) << size;
}

// Ports, the settings' seconds and the server's command limit (nine digits) are read this way.
TEST(Codec, DecimalsAreDigitsOnlyWithinTheirCountAndMaximum) {
  constexpr unsigned kAny = std::numeric_limits<unsigned>::max();
  struct Case {
    const char* text;
    unsigned max;
    std::size_t digits;
    std::optional<unsigned> value;
  };
  // Leading zeros count toward the digits: "00080" is five and reads as 80, "000080" is six and is
  // refused; kAny leaves only the count of nine digits, which "1000000000" exceeds.
  const Case cases[] = {
      {"26101", 65535, 5, 26101},
      {"65535", 65535, 5, 65535},
      {"65536", 65535, 5, std::nullopt},
      {"00080", 65535, 5, 80},
      {"000080", 65535, 5, std::nullopt},
      {"999999999", kAny, 9, 999999999},
      {"1000000000", kAny, 9, std::nullopt},
      {"", kAny, 9, std::nullopt},
      {"+1", kAny, 9, std::nullopt},
      {"-1", kAny, 9, std::nullopt},
      {"1 ", kAny, 9, std::nullopt},
      {"0x10", kAny, 9, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::parseDecimal(c.text, c.max, c.digits), c.value) << c.text;
}

TEST(Codec, FramedTextRefusesLengthsOverTheLimit) {
  // The 0x801 = 2049 bytes that follow are all there, so the refusal rests on the length field
  // alone.
  ChunkedStream s("0801" + std::string(0x801, 'a'), 64);
  EXPECT_THROW(wire::readFramedText(s, kSoon), wire::Error);
}

TEST(Codec, ParsesRequestsStrictly) {
  EXPECT_EQ(wire::parseRequest("host:connect:192.168.1.66:26101").arg, "192.168.1.66:26101");
  EXPECT_EQ(wire::parseRequest("shell:0 applist").arg, "0 applist");
  EXPECT_EQ(wire::parseRequest("host:kill").kind, wire::RequestKind::Kill);
  EXPECT_EQ(wire::parseRequest("push:/opt/usr/apps/tmp/a.wgt").arg, "/opt/usr/apps/tmp/a.wgt");
  // Refused: shell signs in a host, three octets, octet 256, ports 0 and 65536, an empty host,
  // empty shell and push texts, near-miss words, sync: as a request, a 1019-byte push path and a
  // NUL inside a path, which the length-9 constructor keeps.
  for (const std::string& bad : std::vector<std::string>{
           "host:connect:1.2.3.4&echo X:26101", "host:connect:1.2.3:26101", "host:connect:256.1.1.1:26101",
           "host:connect:1.2.3.4:0", "host:connect:1.2.3.4:65536", "host:connect::26101", "shell:", "host:kil",
           "host:version2", "", "push:", "sync:", "push:/" + std::string(1018, 'a'), std::string("push:/a\0b", 9)})
    EXPECT_THROW(wire::parseRequest(bad), wire::Error) << bad;
}

TEST(Codec, ParsesTheDeviceBanner) {
  // 26 bytes: "device::" (8), the 14-byte model, "::1" (3) and a NUL; the lock digit 1 means
  // locked, and a banner with no lock part still gives its model.
  auto b = wire::parseDeviceBanner(std::string("device::UE43RU7400UXRU::1\0", 26));
  EXPECT_EQ(b.model, "UE43RU7400UXRU");
  EXPECT_TRUE(b.locked);
  EXPECT_EQ(wire::parseDeviceBanner("device::QE55Q80T").model, "QE55Q80T");
  EXPECT_THROW(wire::parseDeviceBanner("host::"), wire::Error);
  EXPECT_THROW(wire::parseDeviceBanner("device::a\nb::0"), wire::Error);
}

}  // namespace
