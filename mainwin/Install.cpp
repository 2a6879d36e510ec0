#include "Install.h"

#include <windows.h>

#include "Forms.h"
#include "SysUtils.h"

using namespace vcl;

namespace {

// Every kind of input, touch and pointer included, but not QS_ALLPOSTMESSAGE.
constexpr DWORD kWakeMask = 0x1CFF;
// Windows 7 knows neither touch nor pointer input and refuses a mask that names them.
constexpr DWORD kWakeMaskBeforeTouch = kWakeMask & ~(0x0800 | 0x1000);

DWORD WaitForProcessOrInput(HANDLE process, DWORD timeout, DWORD& mask) {
  DWORD result = MsgWaitForMultipleObjects(1, &process, FALSE, timeout, mask);
  if (result == WAIT_FAILED && mask == kWakeMask && GetLastError() == ERROR_INVALID_PARAMETER) {
    mask = kWakeMaskBeforeTouch;
    result = MsgWaitForMultipleObjects(1, &process, FALSE, timeout, mask);
  }
  return result;
}

// The command interpreter of the system folder. Without an application name CreateProcessW
// would search the program's folder and the current one first, where a downloaded cmd.exe
// may lie.
String SystemCommandInterpreter() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return String();
  return String(folder, length) + L"\\cmd.exe";
}

// A started child: both handles, closed thread first when it goes.
class TChild {
 public:
  explicit TChild(const String& commandLine) {
    const String interpreter = SystemCommandInterpreter();
    if (interpreter.empty() || commandLine.empty()) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    String buffer = commandLine;  // CreateProcessW may write into the command line
    if (!CreateProcessW(interpreter.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_))
      info_ = PROCESS_INFORMATION{};
  }
  ~TChild() {
    if (!info_.hProcess) return;
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  HANDLE Process() const { return info_.hProcess; }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace

void RunAndWait(const String& commandLine) { RunAndWait(commandLine, INFINITE, nullptr); }

void RunAndWait(const String& commandLine, unsigned tickMs, const std::function<void()>& onTick) {
  TChild child(commandLine);
  if (!child.Process()) return;
  DWORD mask = kWakeMask;
  ULONGLONG nextTick = GetTickCount64() + tickMs;
  for (;;) {
    DWORD timeout = INFINITE;
    if (onTick) {
      // Ticks keep their pace while input keeps arriving.
      ULONGLONG now = GetTickCount64();
      if (now >= nextTick) {
        onTick();
        nextTick = now + tickMs;
      }
      timeout = static_cast<DWORD>(nextTick - now);
    }
    DWORD result = WaitForProcessOrInput(child.Process(), timeout, mask);
    if (result == WAIT_TIMEOUT) continue;
    if (result != WAIT_OBJECT_0 + 1) break;
    Application->ProcessMessages();
    if (Application->Terminated()) break;
  }
}

void RunBounded(const String& commandLine, unsigned boundMs) {
  TChild child(commandLine);
  if (child.Process()) WaitForSingleObject(child.Process(), boundMs);
}

void RunWhileDispatching(const std::function<void()>& work) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* w) -> DWORD {
        (*static_cast<const std::function<void()>*>(w))();
        return 0;
      },
      const_cast<std::function<void()>*>(&work), 0, nullptr);
  if (!thread) {
    work();
    return;
  }
  // The work ends within its own bound; a closing window only stops the dispatching.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    if (Application->Terminated())
      WaitForSingleObject(thread, INFINITE);
    else
      Application->ProcessMessages();
  }
  CloseHandle(thread);
}

void ExtractResource(const String& fileName, const String& resourceName) {
  TResourceStream stream(GetModuleHandleW(nullptr), resourceName, MAKEINTRESOURCEW(10));
  stream.SaveToFile(fileName);
}

void DeleteIfExists(const String& fileName) {
  // A payload that stays behind (read-only, still running) harms nothing: the result is not used.
  if (FileExists(fileName)) DeleteFile(fileName);
}
