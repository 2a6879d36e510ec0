// The byte work of a TV that asks for a key, native and under Wine alike: base64 and the public
// key in the form the TV takes (on moduli whose constants are known by hand), with their
// strictness towards damaged text.
#include <gtest/gtest.h>

#include "base64.h"
#include "codec.h"
#include "public_key.h"

namespace {

using namespace std::string_literals;

TEST(KeyCodec, Base64OfEveryPaddingAndItsDamage) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe\x00"s, "//4A"}};
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(wire::base64(bytes), text);
    EXPECT_EQ(wire::unbase64(text), bytes) << text;
  }
  for (const char* bad : {"Zg=", "Zh==", "Zm9=", "Z===", "====", "Zm9v!A==", "=Zm9", "Zm=v", "Zm9vYg==Zm9v"})
    EXPECT_EQ(wire::unbase64(bad), std::nullopt) << bad;
}

// Moduli whose constants follow by hand: for n = 2^2047 + 1, 2^2047 = -1 mod n, so
// rr = 2^4096 = 4 and n0inv = -1/1; for n = 2^2048 - 1, rr = 1 and n0inv = -1/-1 = 1.
TEST(KeyCodec, ThePublicKeyByteForByte) {
  struct Case {
    const char* name;
    std::string modulus;  // big-endian
    std::uint32_t n0inv, rr0;
  };
  const Case cases[] = {
      {"2^2047 + 1", "\x80"s + std::string(254, '\0') + "\x01"s, 0xffffffff, 4},
      {"2^2048 - 1", std::string(256, '\xff'), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = wire::encodeAuthPublicKey({c.modulus, 65537}, "ivan@pc");
    ASSERT_EQ(text.size(), 700 + " ivan@pc"s.size() + 1);
    EXPECT_EQ(text.substr(700), " ivan@pc\0"s);
    std::string raw = *wire::unbase64(text.substr(0, 700));
    ASSERT_EQ(raw.size(), 524u);
    EXPECT_EQ(wire::le32(raw.data()), 64u);          // the modulus's size in 32-bit words
    EXPECT_EQ(wire::le32(raw.data() + 4), c.n0inv);  // -1/n mod 2^32
    for (std::size_t i = 0; i < 256; ++i)            // n, least significant byte first
      ASSERT_EQ(raw[8 + i], c.modulus[255 - i]) << i;
    EXPECT_EQ(raw.substr(264, 256), std::string(1, char(c.rr0)) + std::string(255, '\0'));  // 2^4096 mod n
    EXPECT_EQ(wire::le32(raw.data() + 520), 65537u);                                        // the exponent

    auto back = wire::decodeAuthPublicKey(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modulus, c.modulus);
    EXPECT_EQ(back->exponent, 65537u);
    EXPECT_TRUE(wire::decodeAuthPublicKey(text.substr(0, 700)));  // as a keys file holds it, no comment
  }
}

TEST(KeyCodec, ThePublicKeyRefusesWhatATvsVerifierWouldTripOver) {
  const std::string modulus = "\x80"s + std::string(254, '\0') + "\x01"s;
  std::string raw = *wire::unbase64(wire::encodeAuthPublicKey({modulus, 65537}, "x").substr(0, 700));
  auto changed = [&](std::size_t at, char x) {
    std::string r = raw;
    r[at] ^= x;
    return wire::base64(r) + " x";
  };
  const std::pair<const char*, std::string> bad[] = {
      {"another word count", changed(0, 0x01)},
      {"n0inv of another modulus", changed(4, 0x02)},
      {"rr of another modulus", changed(264, 0x08)},
      {"an even modulus", changed(8, 0x01)},
      {"a modulus of fewer bits", changed(263, '\x80')},
      {"a short structure", wire::base64(raw.substr(0, 520)) + " x"},
      {"no base64", "not base64 x"},
  };
  for (const auto& [name, text] : bad) EXPECT_EQ(wire::decodeAuthPublicKey(text), std::nullopt) << name;
  EXPECT_THROW(wire::encodeAuthPublicKey({modulus.substr(1), 65537}, "x"), wire::Error);
  EXPECT_THROW(wire::encodeAuthPublicKey({std::string(256, '\x7f'), 65537}, "x"), wire::Error);
}

}  // namespace
