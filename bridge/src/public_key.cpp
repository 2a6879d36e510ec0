#include "public_key.h"

#include <array>

#include "base64.h"
#include "codec.h"
#include "wire.h"

namespace wire {

namespace {

constexpr std::size_t kWords = kAuthModulusBytes / 4;
using Words = std::array<std::uint32_t, kWords>;  // least significant word first

// Size in words, n0inv, modulus, rr, exponent.
constexpr std::size_t kStructSize = 4 + 4 + kAuthModulusBytes + kAuthModulusBytes + 4;

Words wordsOf(std::string_view bigEndian) {
  Words w{};
  for (std::size_t i = 0; i < kAuthModulusBytes; ++i)
    w[i / 4] |= std::uint32_t(std::uint8_t(bigEndian[kAuthModulusBytes - 1 - i])) << (8 * (i % 4));
  return w;
}

bool lessThan(const Words& a, const Words& b) {
  for (std::size_t i = kWords; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// -1/n mod 2^32 for an odd n: Newton's step doubles the correct low bits of an inverse.
std::uint32_t negatedInverse(std::uint32_t n) {
  std::uint32_t x = n;  // right in its low 3 bits for any odd n
  for (int i = 0; i < 4; ++i) x *= 2 - n * x;
  return 0u - x;
}

// 2^(2 * bits of n) mod n, by doubling 1 that often and taking n away whenever it exceeds n.
Words montgomeryRr(const Words& n) {
  Words r{};
  r[0] = 1;
  for (std::size_t step = 0; step < 2 * 8 * kAuthModulusBytes; ++step) {
    std::uint32_t carry = 0;
    for (auto& w : r) {
      std::uint32_t next = w >> 31;
      w = w << 1 | carry;
      carry = next;
    }
    if (carry || !lessThan(r, n)) {
      std::uint32_t borrow = 0;
      for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t d = std::uint64_t(r[i]) - n[i] - borrow;
        r[i] = std::uint32_t(d);
        borrow = std::uint32_t(d >> 63);
      }
    }
  }
  return r;
}

void putWords(std::string& out, const Words& w) {
  for (auto v : w) putLe32(out, v);
}

bool isModulus(std::string_view bigEndian) {
  return bigEndian.size() == kAuthModulusBytes && (std::uint8_t(bigEndian.front()) & 0x80) &&
         (std::uint8_t(bigEndian.back()) & 1);
}

}  // namespace

std::string encodeAuthPublicKey(const RsaPublicKey& key, std::string_view comment) {
  if (!isModulus(key.modulus)) throw Error("not a 2048-bit RSA modulus");
  Words n = wordsOf(key.modulus);
  std::string raw;
  raw.reserve(kStructSize);
  putLe32(raw, std::uint32_t(kWords));
  putLe32(raw, negatedInverse(n[0]));
  putWords(raw, n);
  putWords(raw, montgomeryRr(n));
  putLe32(raw, key.exponent);
  std::string text = base64(raw);
  text.push_back(' ');
  text.append(comment);
  text.push_back('\0');
  return text;
}

}  // namespace wire
