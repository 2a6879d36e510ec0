/*
 * Parses a strict dotted quad into a host-order value and writes it back as text digit by digit.
 */
#include "Ipv4.h"

namespace velmora {

std::optional<Ipv4> Ipv4::Parse(std::string_view text) {
  std::uint32_t address = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (pos >= text.size() || text[pos++] != '.')) return std::nullopt;
    const size_t start = pos;
    std::uint32_t value = 0;
    // At most three digits are read per part, so "1234.1.1.1" stops after 123 and then fails on
    // the '4' where a dot must be.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
      value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    const size_t digits = pos - start;
    // Rejects "256", empty parts as in "1..2.3" and leading zeros as in "01", while a lone "0"
    // passes.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address = address << 8 | value;
  }
  if (pos != text.size()) return std::nullopt;
  return Ipv4(address);
}

std::string Ipv4::Text() const {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = value_ >> shift & 255;
    if (shift != 24) text += '.';
    // Hundreds and tens are written only when present: 7 gives "7", 42 gives "42", 200 gives
    // "200".
    if (part >= 100) text += static_cast<char>('0' + part / 100);
    if (part >= 10) text += static_cast<char>('0' + part / 10 % 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

}  // namespace velmora
