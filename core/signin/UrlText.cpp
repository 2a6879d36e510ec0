/*
 * Converts text for URLs and forms: encodes every byte outside the unreserved set, decodes %XX
 * with '+' optionally as a space, splits form bodies into decoded pairs, and turns system random
 * bytes into lower-case hex.
 */
#include "UrlText.h"

#include <cstdint>
#include <vector>

#include "SystemRandom.h"

namespace velmora::signin {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Example: "a b/" becomes "a%20b%2F"; bytes above 127 are encoded one by one.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Needs two characters after the '%': "%4" at the end fails, "%41" gives "A".
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> FormFields(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // A trailing '&' ends the loop, so "a=1&" has one field, while "a=1&&b=2" fails on the empty
    // pair, which has no '='.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(pair.substr(eq + 1), true);
    if (!name || !value) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

// Example: the bytes 0x0A 0xFF give "0aff"; SystemRandom's exception passes through.
std::string RandomHex(size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  SystemRandom(random.data(), random.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned b : random) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace velmora::signin
