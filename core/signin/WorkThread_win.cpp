// CreateThread: the C++ library of our Windows build (the win32 thread model) has no std::thread.
#include <windows.h>

#include <exception>

#include "WorkThread.h"

namespace velmora::signin {

namespace {

struct Job {
  const std::function<void()>& work;
  std::exception_ptr error;
};

DWORD WINAPI RunJob(void* p) {
  Job& job = *static_cast<Job*>(p);
  try {
    job.work();
  } catch (...) {
    job.error = std::current_exception();
  }
  return 0;
}

}  // namespace

void RunOnThread(const std::function<void()>& work, const std::function<void()>& meanwhile) {
  Job job{work, nullptr};
  HANDLE thread = CreateThread(nullptr, 0, RunJob, &job, 0, nullptr);
  if (!thread) {
    work();
    return;
  }
  do {
    meanwhile();
  } while (WaitForSingleObject(thread, 50) == WAIT_TIMEOUT);
  CloseHandle(thread);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace velmora::signin
