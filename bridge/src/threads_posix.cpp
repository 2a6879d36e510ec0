/*
 * Maps the thread seam onto the standard library: a timed mutex gives the bounded lock wait, and
 * each started thread is detached.
 */
#include <system_error>
#include <thread>

#include "threads.h"

namespace plat {

void Mutex::lock() { m_.lock(); }
void Mutex::unlock() { m_.unlock(); }
bool Mutex::lockWithin(std::chrono::milliseconds wait) { return m_.try_lock_for(wait); }

bool startThread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    // std::thread throws system_error when no thread can start.
    return false;
  }
}

void sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace plat
