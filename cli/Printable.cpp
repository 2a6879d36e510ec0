/*
 * Copies the text one UTF-8 sequence at a time: each well-formed sequence whose code point Shown
 * accepts is copied as it is, and anything else becomes one '?'.
 */
#include "Printable.h"

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] and its code point, or 0.
size_t Decode(std::string_view text, size_t at, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  // Leads 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 upward reach the
  // last branch and start no sequence.
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as malformed.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode's end.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, E0 80 80 decodes to 0, which is below least[3] = 0x800, so it is rejected.
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

bool Shown(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  if (code >= 0x202A && code <= 0x202E) return false;  // bidirectional embeddings and overrides
  if (code >= 0x2066 && code <= 0x2069) return false;  // bidirectional isolates
  return true;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = Decode(text, at, code);
    if (length == 0 || !Shown(code)) {
      out += '?';
      // A malformed byte is skipped alone, so the next byte is tried as a fresh lead; ESC [31m
      // gives ?[31m.
      at += length == 0 ? 1 : length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace cli
