// The services a PC opens on the simulated TV: the shell, sync (push) and capability. Each takes
// the PC's stream data and leaves its own output in an outbox that the link sends from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tv.h"

namespace tvsim {

// The output of one service, filled by the link itself or by a command running on a thread of
// its own; the link sleeps on wakeFd() until there is something to send.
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

// One open service; it consumes the PC's stream data and puts its own output in the outbox.
class Service {
 public:
  virtual ~Service() = default;
  virtual void onData(std::string_view data) { (void)data; }
  // The TV's own id in the CLSE that ends the stream.
  virtual std::uint32_t closingId(std::uint32_t ours) const { return ours; }
  // Shared with a command thread that may outlive the stream.
  const std::shared_ptr<Outbox> out = std::make_shared<Outbox>();
};

// The service of that name (as OPEN carries it, without its NUL), or null when the TV refuses
// it: an unknown service, or a shell text outside the TV's command set.
std::unique_ptr<Service> openService(Tv& tv, const std::string& name);

}  // namespace tvsim
