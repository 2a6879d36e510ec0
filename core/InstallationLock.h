// One installation at a time on this PC, whichever front end (the window, velmora-install),
// user or Wine prefix starts it: two at once share the tool's one server, and the first would
// install onto the second's TV. An installation listens on a fixed loopback port for as long
// as it runs. The system gives a port to one socket at a time, to every user alike and to
// Windows programs under Wine as to native ones, and takes it back when the process ends,
// however it ends, so no stale lock is ever left to clean up. Nothing connects to it; the
// socket is not inherited, so the tool's server, which outlives a run, never holds it.
#pragma once

#include <cstdint>

namespace velmora {

class InstallationLock {
 public:
  // Takes the port on 127.0.0.1 (exclusively: SO_EXCLUSIVEADDRUSE on Windows, no SO_REUSEADDR
  // elsewhere), or finds it taken.
  explicit InstallationLock(std::uint16_t port);
  ~InstallationLock();
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  // The port is taken by another socket: another installation runs. Any other failure (no
  // loopback at all) is not one: the run goes on, and fails at its own steps if it must.
  bool Busy() const { return busy_; }

 private:
  std::intptr_t socket_ = -1;
  bool busy_ = false;
};

}  // namespace velmora
