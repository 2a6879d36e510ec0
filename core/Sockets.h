// The few socket operations the exchange needs, one file per system (Sockets_posix.cpp,
// Sockets_win.cpp); Exchange.cpp builds the exchange on them once. Private to the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Ipv4.h"

namespace velmora::sockets {

using Handle = std::intptr_t;
constexpr Handle kNone = -1;

// The system's sockets are usable while one lives (Windows: WSAStartup, WSACleanup).
class Use {
 public:
  Use();
  ~Use();
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_;
};

// The most sockets one Wait may watch.
extern const std::size_t kMaxWatched;

// A non-blocking TCP socket that no child process inherits; kNone when the system refuses one.
Handle NewSocket();
// Starts the connect to address:port; false when it failed at once.
bool BeginConnect(Handle h, Ipv4 address, std::uint16_t port);

struct Watch {
  Handle handle = kNone;
  bool connecting = false;  // waiting for the connect to finish, else for bytes to read
  bool ready = false;       // set by Wait: the connect finished, or bytes (or the close) arrived
  bool failed = false;      // set by Wait for a connect that finished: it failed
};
// Waits at most ms until one of the watches is ready; false when the wait itself failed.
bool Wait(std::vector<Watch>& watches, unsigned ms);

// This PC's address of a connected socket.
Ipv4 LocalAddress(Handle h);
// Sends the whole of a small request at once (a socket buffer takes it); false when it did not.
bool SendAll(Handle h, const std::string& bytes);

constexpr long kNothingYet = -2;
// Bytes read into buffer (0: the peer closed), kNothingYet, or -1 on an error.
long Receive(Handle h, char* buffer, std::size_t size);

void Close(Handle h);

}  // namespace velmora::sockets
