// What every Windows program of ours needs from the system in the same words: text between
// UTF-8 and UTF-16 (the system's own), the system's message for an error code, and DLLs that
// must come from the system folder.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace winsys {

// UTF-8 to UTF-16. Invalid bytes become U+FFFD, or, with strict, make the result empty (so an
// empty result for a non-empty text means the text was not UTF-8).
std::wstring Utf16(std::string_view utf8, bool strict = false);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view utf16);

// The system's message for an error code (GetLastError, WSAGetLastError), without its line
// break and closing full stop, so that it fits inside a sentence; "error N" when the system
// has none.
std::wstring SystemMessage(DWORD code);

// A system DLL that is no known DLL, from the system folder alone: never one of that name in
// the folder the program was downloaded to. Null with the last error set on failure.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace winsys
