// The byte work of a TV that asks for a key, native and under Wine alike: base64, the public key
// in the form the TV takes (on moduli whose constants are known by hand), and the key file's
// PKCS#1 DER and PEM, with their strictness towards damaged text.
#include <gtest/gtest.h>

#include "base64.h"
#include "codec.h"
#include "public_key.h"
#include "rsa_der.h"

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

TEST(KeyCodec, TheKeyFileByteForByte) {
  const wire::RsaPrivateKey small{"\xc5\x01"s, "\x01\x00\x01"s, "\x05"s, "\x07"s, "\x0b"s, "\x01"s, "\x02"s, "\x03"s};
  const std::string der =
      "\x30\x1f"s                                                                   // SEQUENCE of 31 bytes
      "\x02\x01\x00"s                                                               // version 0: two primes
      "\x02\x03\x00\xc5\x01"s                                                       // n, a zero before its set top bit
      "\x02\x03\x01\x00\x01"s                                                       // e
      "\x02\x01\x05\x02\x01\x07\x02\x01\x0b\x02\x01\x01\x02\x01\x02\x02\x01\x03"s;  // d p q dp dq qinv
  EXPECT_EQ(wire::encodeRsaPrivateKey(small), der);
  auto back = wire::decodeRsaPrivateKey(der);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->n, small.n);
  EXPECT_EQ(back->qinv, small.qinv);

  // A key of the real sizes takes the long length forms (qinv's 127 bytes the short one).
  wire::RsaPrivateKey big{std::string(256, '\xc1'), "\x01\x00\x01"s,          std::string(256, '\x21'),
                          std::string(128, '\xe3'), std::string(128, '\xd5'), std::string(128, '\x17'),
                          std::string(128, '\x19'), std::string(127, '\x1b')};
  std::string bigDer = wire::encodeRsaPrivateKey(big);
  EXPECT_EQ(bigDer.substr(0, 4), "\x30\x82\x04\xa0"s);
  EXPECT_EQ(bigDer.substr(7, 5), "\x02\x82\x01\x01\x00"s);
  auto bigBack = wire::decodeRsaPrivateKey(bigDer);
  ASSERT_TRUE(bigBack);
  EXPECT_EQ(wire::encodeRsaPrivateKey(*bigBack), bigDer);

  std::string pem = wire::pemRsaPrivateKey(bigDer);
  EXPECT_EQ(pem.substr(0, 32), "-----BEGIN RSA PRIVATE KEY-----\n");
  EXPECT_EQ(pem.find('\n', 32), 32u + 64u);
  EXPECT_EQ(wire::unpemRsaPrivateKey(pem), bigDer);
  std::string crlf;
  for (char c : pem) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  EXPECT_EQ(wire::unpemRsaPrivateKey(crlf), bigDer);
  EXPECT_EQ(wire::unpemRsaPrivateKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), std::nullopt);
}

TEST(KeyCodec, TheKeyFileRefusesDamagedDer) {
  const wire::RsaPrivateKey small{"\xc5\x01"s, "\x01\x00\x01"s, "\x05"s, "\x07"s, "\x0b"s, "\x01"s, "\x02"s, "\x03"s};
  const std::string der = wire::encodeRsaPrivateKey(small);
  auto at = [&](std::size_t i, std::string by) { return der.substr(0, i) + by + der.substr(i + 1); };
  const std::pair<const char*, std::string> bad[] = {
      {"a byte after the key", "\x30\x20"s + der.substr(2) + "\x00"s},
      {"trailing bytes after the sequence", der + "\x00"s},
      {"version 1 (more primes)", at(4, "\x01")},
      {"a negative integer", at(17, "\x85")},
      {"a needless leading zero", "\x30\x20"s + der.substr(2, 13) + "\x02\x02\x00\x05"s + der.substr(18)},
      {"the long form for a short length", "\x30\x81\x1f"s + der.substr(2)},
      {"a length past the end", at(1, "\x40")},
      {"a part missing", "\x30\x1c"s + der.substr(2, 28)},
      {"not a sequence", at(0, "\x31")},
  };
  for (const auto& [name, bytes] : bad) EXPECT_EQ(wire::decodeRsaPrivateKey(bytes), std::nullopt) << name;
}

}  // namespace
