// Threads and locks for the background server, part of the platform seam: Win32 threads and
// slim locks on Windows, where the C++ library of our build has no std::thread or std::mutex
// (the win32 thread model, cmake/mingw-w64-x86_64.cmake); the C++ library's elsewhere.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#ifndef _WIN32
#include <mutex>
#endif

namespace plat {

// A lock that can also be waited for with a bound.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  // Takes the lock if it comes free within `wait`; false when it does not.
  bool lockWithin(std::chrono::milliseconds wait);

 private:
#ifdef _WIN32
  // An SRWLOCK guarding held_ and a CONDITION_VARIABLE signalled when it clears: each one
  // pointer, null when unused.
  void* guard_ = nullptr;
  void* freed_ = nullptr;
  bool held_ = false;
#else
  std::timed_mutex m_;
#endif
};

// Holds a Mutex until it is destroyed or unlocked; may hold none.
class Lock {
 public:
  Lock() = default;
  explicit Lock(Mutex& m) : m_(&m) { m.lock(); }
  // Holds m only if it came free within `wait`.
  Lock(Mutex& m, std::chrono::milliseconds wait) : m_(m.lockWithin(wait) ? &m : nullptr) {}
  Lock(Lock&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  Lock& operator=(Lock&&) = delete;
  ~Lock() { unlock(); }

  explicit operator bool() const { return m_ != nullptr; }
  void unlock() {
    if (m_) std::exchange(m_, nullptr)->unlock();
  }

 private:
  Mutex* m_ = nullptr;
};

// Runs work on a new thread of its own, which nobody joins; false when no thread could start.
bool startThread(std::function<void()> work);

void sleepFor(std::chrono::milliseconds d);

}  // namespace plat
