/*
 * Builds the bounded-wait Mutex from an SRW lock and a condition variable kept in its two pointer
 * fields; the SRW lock guards only held_, the real lock state, so it is never held across a
 * caller's work.
 */
#include <windows.h>

#include <memory>

#include "codec.h"
#include "threads.h"

namespace plat {

namespace {

// Each is kept in one void*, so each must fit one exactly.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

DWORD WINAPI runWork(void* p) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(p));
  (*work)();
  return 0;
}

}  // namespace

void Mutex::lock() {
  auto* guard = reinterpret_cast<PSRWLOCK>(&guard_);
  AcquireSRWLockExclusive(guard);
  while (held_) SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&freed_), guard, INFINITE, 0);
  held_ = true;
  ReleaseSRWLockExclusive(guard);
}

void Mutex::unlock() {
  auto* guard = reinterpret_cast<PSRWLOCK>(&guard_);
  AcquireSRWLockExclusive(guard);
  held_ = false;
  ReleaseSRWLockExclusive(guard);
  WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&freed_));
}

bool Mutex::lockWithin(std::chrono::milliseconds wait) {
  const wire::Deadline end = wire::after(wait);
  auto* guard = reinterpret_cast<PSRWLOCK>(&guard_);
  AcquireSRWLockExclusive(guard);
  // Each wake recomputes the time left, so the whole wait stays within `wait`; nothing left ends
  // the loop.
  for (int left = wire::millisecondsLeft(end); held_ && left > 0; left = wire::millisecondsLeft(end))
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&freed_), guard, DWORD(left), 0);
  const bool taken = !held_;
  if (taken) held_ = true;
  ReleaseSRWLockExclusive(guard);
  return taken;
}

bool startThread(std::function<void()> work) {
  auto job = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, runWork, job.get(), 0, nullptr);
  if (!thread) return false;
  // The new thread now owns the work; had CreateThread failed, job would have freed it.
  job.release();
  CloseHandle(thread);
  return true;
}

void sleepFor(std::chrono::milliseconds d) { Sleep(DWORD(d.count())); }

}  // namespace plat
