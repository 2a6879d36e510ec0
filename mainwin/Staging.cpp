#include "Staging.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes.h"
#include "SysUtils.h"

using namespace vcl;

void ExtractResource(const String& fileName, const String& resourceName) {
  TResourceStream stream(GetModuleHandleW(nullptr), resourceName, MAKEINTRESOURCEW(10));
  stream.SaveToFile(fileName);
}

bool HoldsResource(const String& fileName, const String& resourceName) {
  if (GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const TResourceStream resource(GetModuleHandleW(nullptr), resourceName, MAKEINTRESOURCEW(10));
  HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER size{};
  bool same = GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) == resource.Size();
  std::vector<char> bytes(same ? resource.Size() : 0);
  DWORD got = 0;
  for (size_t at = 0; same && at < bytes.size(); at += got)
    same = ReadFile(file, bytes.data() + at, static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1 << 20)), &got,
                    nullptr) &&
           got > 0;
  CloseHandle(file);
  return same && std::memcmp(bytes.data(), resource.Memory(), bytes.size()) == 0;
}

void DeleteIfExists(const String& fileName) {
  // A payload that stays behind (read-only, still running) harms nothing: the result is not used.
  if (FileExists(fileName)) DeleteFile(fileName);
}
