// The reading side, a TV's (tvsim's): a file of its own, so that the tool, which only writes
// keys, carries none of it.
#include "base64.h"
#include "codec.h"
#include "public_key.h"
#include "wire.h"

namespace wire {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // "xx==" or "xxx=" only in the last group.
    std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int s = k < 4 - pad ? sextet(text[i + k]) : 0;
      if (s < 0) return std::nullopt;
      v = v << 6 | std::uint32_t(s);
    }
    // The bits a padded group leaves over must be zero, or two texts would decode alike.
    if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) return std::nullopt;
    for (std::size_t k = 0; k < 3 - pad; ++k) out.push_back(char((v >> (16 - 8 * k)) & 0xff));
  }
  return out;
}

std::optional<RsaPublicKey> decodeAuthPublicKey(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::string_view encoded = text.substr(0, text.find(' '));
  auto raw = unbase64(encoded);
  constexpr std::size_t kSize = 4 + 4 + 2 * kAuthModulusBytes + 4;  // words, n0inv, n, rr, exponent
  if (!raw || raw->size() != kSize) return std::nullopt;
  RsaPublicKey key;
  key.modulus.resize(kAuthModulusBytes);
  for (std::size_t i = 0; i < kAuthModulusBytes; ++i) key.modulus[i] = (*raw)[8 + kAuthModulusBytes - 1 - i];
  key.exponent = le32(raw->data() + kSize - 4);
  const std::uint8_t top = std::uint8_t(key.modulus.front()), low = std::uint8_t(key.modulus.back());
  if (!(top & 0x80) || !(low & 1)) return std::nullopt;
  // Every other field follows from the modulus and the exponent: the key must be that key's.
  std::string again = encodeAuthPublicKey(key, "");
  if (std::string_view(again).substr(0, again.find(' ')) != encoded) return std::nullopt;
  return key;
}

}  // namespace wire
