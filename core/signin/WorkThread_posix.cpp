/*
 * Runs work on a std::thread and, while an atomic flag is unset, calls meanwhile and sleeps 50 ms.
 * It then joins before rethrowing what work threw, so the exception is read only after the worker
 * has finished.
 */
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "WorkThread.h"

namespace velmora::signin {

void RunOnThread(const std::function<void()>& work, const std::function<void()>& meanwhile) {
  std::atomic<bool> done = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  while (!done) {
    meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace velmora::signin
