#include "CommandRunner.h"

#include <windows.h>

#include "Forms.h"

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

}  // namespace

TChildProcess::TChildProcess(const String& commandLine) {
  const String interpreter = SystemCommandInterpreter();
  if (interpreter.empty() || commandLine.empty()) return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  String buffer = commandLine;  // CreateProcessW may write into the command line
  if (!CreateProcessW(interpreter.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return;
  process_ = info.hProcess;
  thread_ = info.hThread;
}

TChildProcess::~TChildProcess() { Close(); }

void TChildProcess::Close() {
  if (!process_) return;
  CloseHandle(thread_);
  CloseHandle(process_);
  process_ = thread_ = nullptr;
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept : process_(other.process_), thread_(other.thread_) {
  other.process_ = other.thread_ = nullptr;
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    process_ = other.process_;
    thread_ = other.thread_;
    other.process_ = other.thread_ = nullptr;
  }
  return *this;
}

void TChildProcess::WaitBounded(unsigned boundMs) const {
  if (process_) WaitForSingleObject(process_, boundMs);
}

void RunAndWait(const String& commandLine) { RunAndWait(commandLine, INFINITE, nullptr); }

TChildProcess RunAndWait(const String& commandLine, unsigned tickMs, const std::function<void()>& onTick) {
  TChildProcess child(commandLine);
  if (!child.Process()) return child;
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
    if (result != WAIT_OBJECT_0 + 1) return TChildProcess();
    Application->ProcessMessages();
    if (Application->Terminated()) return child;
  }
}

void RunBounded(const String& commandLine, unsigned boundMs) { TChildProcess(commandLine).WaitBounded(boundMs); }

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
