/*
 * Encodes bytes as padded standard Base64, each three input bytes to four characters, optionally
 * broken into 76-character lines.
 */
#include "Base64.h"

namespace velmora::signing {

std::string Base64(ByteView data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters, e.g. 4 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t left = data.size() - i;
    // A short final group is zero-filled, e.g. the single byte 0x4D gives "TQ==": two characters
    // carry its bits and '=' pads the rest.
    const std::uint32_t group = std::uint32_t{data[i]} << 16 | (left > 1 ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{data[i + 2]} : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::string Base64Wrapped76(ByteView data) {
  const std::string flat = Base64(data);
  std::string out;
  for (std::size_t pos = 0; pos < flat.size(); pos += 76) {
    if (pos != 0) out += '\n';
    out += flat.substr(pos, 76);
  }
  return out;
}

}  // namespace velmora::signing
