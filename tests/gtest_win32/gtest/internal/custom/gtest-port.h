// Google Test's port settings for our Windows tests. The C++ library of the win32 thread model
// (cmake/mingw-w64-x86_64.cmake) has no std::mutex or std::condition_variable, on which Google
// Test builds the notification its own thread tests start their threads with: this one waits on
// a flag instead. Our tests never wait on it.
#pragma once

#include <atomic>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) std::this_thread::yield();
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
