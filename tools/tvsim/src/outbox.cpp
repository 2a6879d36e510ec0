/*
 * Gathers one service's output for the link to send. Producers append or mark the end under the
 * mutex and then add to an eventfd counter. The link waits on wakeFd, clears the counter, then
 * takes what is pending piece by piece. Several puts before a clear yield one wakeup.
 */
#include "outbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "codec.h"

namespace tvsim {

Outbox::Outbox() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_ < 0) throw wire::Error(std::string("eventfd: ") + std::strerror(errno));
}

Outbox::~Outbox() { ::close(wake_); }

void Outbox::put(std::string_view data) {
  {
    std::lock_guard<std::mutex> lock(m_);
    pending_.append(data);
  }
  wake();
}

void Outbox::finish() {
  {
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
  }
  wake();
}

bool Outbox::finished() const {
  std::lock_guard<std::mutex> lock(m_);
  return finished_;
}

std::string Outbox::take(std::size_t max) {
  std::lock_guard<std::mutex> lock(m_);
  std::string piece = pending_.substr(0, max);
  pending_.erase(0, piece.size());
  return piece;
}

// One read returns the counter and resets it to zero. The descriptor is non-blocking, so a read at
// zero fails at once and does not wait.
void Outbox::clearWake() {
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
}

void Outbox::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

}  // namespace tvsim
