#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "Browser.h"
#include "WinText.h"

namespace velmora::signin {

// Opens a web address in a browser on Windows. If VELMORA_BROWSER names a program, that program is
// started directly with the quoted URL as its one argument; otherwise the shell's handler for the
// URL is used. Returns empty on success, else the system's message prefixed with what was started.
std::string OpenBrowser(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return "not a web address: " + url;
  // Percent-encoded throughout: no quote or space can break the command line below.
  if (url.find_first_of("\" \t") != std::string::npos) return "not a web address: " + url;
  const std::wstring wideUrl = winsys::Utf16(url);
  const wchar_t* chosen = _wgetenv(L"VELMORA_BROWSER");
  if (chosen && *chosen) {
    std::wstring commandLine = L"\"" + std::wstring(chosen) + L"\" \"" + wideUrl + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited (FALSE). Both returned handles are closed at once because the
    // browser is never waited for.
    if (!CreateProcessW(chosen, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return winsys::Utf8(chosen) + ": " + winsys::Utf8(winsys::SystemMessage(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wideUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32) return "ShellExecuteW: " + winsys::Utf8(winsys::SystemMessage(GetLastError()));
  return {};
}

}  // namespace velmora::signin
