// The output of one service, filled by the link itself or by a command running on a thread of
// its own; the link sleeps on wakeFd() until there is something to send.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tvsim {

class Outbox {
 public:
  Outbox();
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  void put(std::string_view data);
  // No more output will come.
  void finish();
  bool finished() const;
  // Up to max bytes of what is pending; empty when nothing is.
  std::string take(std::size_t max);
  int wakeFd() const { return wake_; }
  void clearWake();

 private:
  void wake();

  const int wake_;
  mutable std::mutex m_;
  std::string pending_;
  bool finished_ = false;
};

}  // namespace tvsim
