// A function on a Win32 thread of its own, waited for when the object goes. Our Windows
// programs are built with the win32 thread model, whose C++ library has no std::thread.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace winsys {

class Thread {
 public:
  // Starts work; it runs here at once when no thread can start.
  explicit Thread(std::function<void()> work)
      : work_(std::move(work)), handle_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {
    if (!handle_) work_();
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Returns once work has ended.
  void Join() {
    if (!handle_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Thread*>(self)->work_();
    return 0;
  }

  std::function<void()> work_;
  HANDLE handle_;
};

}  // namespace winsys
