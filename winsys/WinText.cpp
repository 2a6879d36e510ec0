/*
 * Win32 helpers: UTF-8 and UTF-16 conversion through the system's code-page calls, the system's
 * message text for an error code, and loading a DLL from the system folder only. Each conversion
 * calls the system twice, once to measure and once to fill.
 */
#include "WinText.h"

namespace winsys {

namespace {

// Our own digits: the library's wide formatting would bring the printf family along.
std::wstring Decimal(DWORD value) {
  wchar_t digits[12];
  wchar_t* p = digits + 12;
  do *--p = static_cast<wchar_t>(L'0' + value % 10);
  while (value /= 10);
  return std::wstring(p, digits + 12);
}

}  // namespace

std::wstring Utf16(std::string_view utf8, bool strict) {
  if (utf8.empty()) return std::wstring();
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  // The first call measures and the second fills a string of exactly that length; no terminator is
  // added since the length is given. A failure, such as invalid UTF-8 in strict mode, returns
  // empty.
  int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the system has no text for the code, the result is "error " plus the code in decimal,
  // such as "error 12345".
  std::wstring out = n && text ? std::wstring(text, n) : L"error " + Decimal(code);
  LocalFree(text);
  // Trims the trailing line break, spaces and full stops, so "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ' || out.back() == L'.'))
    out.pop_back();
  return out;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  // Searches System32 only, so a DLL of the same name beside the program or in the current folder
  // is never loaded.
  HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Windows 7 without its 2011 loader update knows no search flags: the full path instead.
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A system path that did not fit the buffer leaves dll null.
    if (length > 0 && length < MAX_PATH)
      dll =
          LoadLibraryExW((std::wstring(folder, length) + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return dll;
}

}  // namespace winsys
