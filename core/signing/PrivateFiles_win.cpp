// The folder lies under the user's profile (%APPDATA%), whose permissions are the user's alone;
// the files inherit them.
#include "PrivateFiles.h"

#include "SigningError.h"
#include "WinText.h"

#include <windows.h>
#include <shlobj.h>

namespace velmora::signing {
namespace {

// The 1 MiB limit that ReadSmallFile compares the file's size with.
constexpr DWORD kMaxFile = 1 << 20;

std::string Why(DWORD error) { return winsys::Utf8(winsys::SystemMessage(error)); }

// Reads GetLastError when it throws, so callers whose error comes from elsewhere set it first, as
// MakePrivateFolder does.
[[noreturn]] void NotSaved(const std::string& folder, const std::string& what) {
  throw SigningError(SigningProblem::FolderNotSaved, folder, what + ": " + Why(GetLastError()));
}

// Closes the handle when it goes out of scope; built only after the INVALID_HANDLE_VALUE check.
struct Handle {
  HANDLE h;
  ~Handle() { CloseHandle(h); }
};

}  // namespace

void WritePrivateFile(const std::string& folder, const std::string& path, const Bytes& content) {
  // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS truncates a
  // leftover of an earlier attempt.
  HANDLE h = CreateFileW(winsys::Utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) NotSaved(folder, "cannot write " + path);
  Handle closer{h};
  DWORD written = 0;
  // One WriteFile call must write everything: a short write also counts as a failure;
  // FlushFileBuffers puts the content on disk before the rename.
  if (!WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size() || !FlushFileBuffers(h))
    NotSaved(folder, "cannot write " + path);
}

std::string DefaultCertificateFolder() {
  wchar_t value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"VELMORA_CERT_DIR", value, MAX_PATH);
  // A result of MAX_PATH or more is the size the value needs, too long for the buffer, and 0 means
  // unset; both fall back to %APPDATA%.
  if (n > 0 && n < MAX_PATH) return winsys::Utf8(std::wstring_view(value, n));
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, value) != S_OK) return {};
  return winsys::Utf8(value) + "\\Velmora\\certificates";
}

std::string PathIn(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::optional<Bytes> ReadSmallFile(const std::string& path) {
  auto fail = [&](const std::string& cause) { return SigningError(SigningProblem::Unreadable, path, cause); };
  HANDLE h = CreateFileW(winsys::Utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file or a missing folder both count as no file.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw fail(Why(error));
  }
  Handle closer{h};
  LARGE_INTEGER size{};
  // FILE_TYPE_DISK excludes pipes and character devices.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) throw fail("not a regular file");
  if (size.QuadPart > kMaxFile) throw fail("larger than 1 MiB");
  Bytes data(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  // A single ReadFile; data is cut to the bytes it actually returned.
  if (!ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &read, nullptr)) throw fail(Why(GetLastError()));
  data.resize(read);
  return data;
}

void MakePrivateFolder(const std::string& folder) {
  // Makes the missing parents too and returns its error code instead of setting the last error,
  // hence SetLastError before NotSaved.
  const int made = SHCreateDirectoryExW(nullptr, winsys::Utf16(folder).c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
    SetLastError(static_cast<DWORD>(made));
    NotSaved(folder, "cannot make it");
  }
}

void MoveIntoPlace(const std::string& folder, const std::string& from, const std::string& to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
  if (!MoveFileExW(winsys::Utf16(from).c_str(), winsys::Utf16(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    NotSaved(folder, "cannot replace " + to);
}

void RemoveFileIfPresent(const std::string& folder, const std::string& path) {
  if (!DeleteFileW(winsys::Utf16(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    NotSaved(folder, "cannot remove " + path);
}

// Errors are ignored: it only cleans up after a failure that is already being reported.
void DiscardFile(const std::string& path) { DeleteFileW(winsys::Utf16(path).c_str()); }

}  // namespace velmora::signing
