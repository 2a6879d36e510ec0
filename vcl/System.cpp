/*
 * Converts text between UTF-8 and the UTF-16 String, and formats integers in decimal.
 */
#include "System.h"

#include <windows.h>

#include "SysUtils.h"
#include "WinText.h"

namespace vcl {

String Utf8ToString(const char* data, size_t size) {
  String out = winsys::Utf16(std::string_view(data, size), true);
  // Strict decoding returns empty for invalid input, so an empty result from non-empty bytes means
  // the bytes were rejected.
  if (out.empty() && size > 0) RaiseLastOSError(L"Text is not valid UTF-8");
  return out;
}

std::string StringToUtf8(const String& s) { return winsys::Utf8(s); }

String IntToStr(long long value) {
  wchar_t digits[24];
  wchar_t* end = digits + 24;
  wchar_t* p = end;
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = L'-';
  return String(p, end);
}

}  // namespace vcl
