// The services a PC opens on the simulated TV, by name: shell, sync (push), capability, sysinfo. Each
// takes the PC's stream data and leaves its own output in an outbox that the link sends from.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "outbox.h"
#include "tv.h"

namespace tvsim {

// One open service; it consumes the PC's stream data and puts its own output in the outbox.
class Service {
 public:
  virtual ~Service() = default;
  virtual void onData(std::string_view data) { (void)data; }
  // Shared with a command thread that may outlive the stream.
  const std::shared_ptr<Outbox> out = std::make_shared<Outbox>();
};

// The service a name starts with (as OPEN carries it, without its NUL; matched by prefix, as the
// daemon does), or null when the TV refuses it: an unknown service, or a shell text outside the
// TV's command set.
std::unique_ptr<Service> openService(Tv& tv, const std::string& name);

}  // namespace tvsim
