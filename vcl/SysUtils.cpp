/*
 * Thin wrappers over the system's file and error calls. The query and file helpers report failure
 * only through their result. RaiseLastOSError turns the last error code into an Exception that
 * carries the system's text.
 */
#include "SysUtils.h"

#include <algorithm>

#include "WinText.h"

namespace vcl {

String SysErrorMessage(DWORD code) { return winsys::SystemMessage(code); }

void RaiseLastOSError(const String& what) {
  // The code is read first, before building the message can change the last error.
  DWORD code = GetLastError();
  // Some calls (image lists, drawing) fail without setting an error: say so rather than
  // quote "the operation completed successfully".
  throw Exception(what + L": " + (code == 0 ? String(L"the system gave no reason") : SysErrorMessage(code)));
}

bool FileExists(const String& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  // A directory of that name counts as absent.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const String& name) { return ::DeleteFileW(name.c_str()) != FALSE; }

std::string ReadFileHead(const String& name, size_t limit) {
  std::string bytes;
  // Sharing read, write and delete lets it read a file that another process holds open.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char chunk[16 * 1024];
  DWORD got = 0;
  // Stops at limit, at end of file or on a read error. A limit of 20000 keeps the first 16384-byte
  // chunk and 3616 bytes of the second.
  while (bytes.size() < limit && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    bytes.append(chunk, std::min<size_t>(got, limit - bytes.size()));
  CloseHandle(file);
  return bytes;
}

bool CreateDir(const String& name) { return CreateDirectoryW(name.c_str(), nullptr) != FALSE; }

}  // namespace vcl
