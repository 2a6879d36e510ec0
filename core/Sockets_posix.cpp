/*
 * Implements the socket calls over POSIX. Sockets are IPv4 TCP and non-blocking: BeginConnect
 * starts a connect and Wait finishes it. Wait polls a list of watches and reports each one's
 * readiness and, for connects, failure. Sending is one send call and receiving one recv call, so
 * callers loop on Wait and Receive.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "Sockets.h"

namespace velmora::sockets {

// POSIX sockets need no process-wide setup, so the use is ready at once.
Use::Use() : ready_(true) {}
Use::~Use() = default;

// poll takes any number; the process's limit on open files is the bound.
const std::size_t kMaxWatched = SIZE_MAX;

Handle NewSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNone;
  // Close-on-exec keeps the socket out of programs this process starts, and non-blocking makes
  // connect return at once with EINPROGRESS. If either fcntl fails, the socket is closed and kNone
  // returned.
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) return fd;
  ::close(fd);
  return kNone;
}

bool BeginConnect(Handle h, Ipv4 address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address.Value());
  return ::connect(static_cast<int>(h), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS;
}

bool Wait(std::vector<Watch>& watches, unsigned ms) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (const Watch& w : watches)
    fds.push_back({static_cast<int>(w.handle), static_cast<short>(w.connecting ? POLLOUT : POLLIN), 0});
  // The timeout is clamped to INT_MAX ms for poll. A poll interrupted by a signal counts as a
  // round with nothing ready, so every watch comes back not ready.
  const int ready = ::poll(fds.data(), fds.size(), ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
  if (ready < 0 && errno != EINTR) return false;
  for (size_t k = 0; k < watches.size(); ++k) {
    Watch& w = watches[k];
    w.ready = ready > 0 && fds[k].revents != 0;
    if (!w.ready || !w.connecting) continue;
    int error = 0;
    socklen_t size = sizeof error;
    w.failed = ::getsockopt(static_cast<int>(w.handle), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0;
  }
  return true;
}

Ipv4 LocalAddress(Handle h) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(static_cast<int>(h), reinterpret_cast<sockaddr*>(&local), &size) != 0) return Ipv4();
  return Ipv4(ntohl(local.sin_addr.s_addr));
}

bool SendAll(Handle h, const std::string& bytes) {
  int flags = 0;
#ifdef MSG_NOSIGNAL
  flags = MSG_NOSIGNAL;
#endif
  // True only when this one send took the whole string. MSG_NOSIGNAL makes a closed peer an error
  // instead of SIGPIPE.
  return ::send(static_cast<int>(h), bytes.data(), bytes.size(), flags) == static_cast<ssize_t>(bytes.size());
}

long Receive(Handle h, char* buffer, std::size_t size) {
  const ssize_t got = ::recv(static_cast<int>(h), buffer, size, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kNothingYet;
  return static_cast<long>(got);
}

void Close(Handle h) { ::close(static_cast<int>(h)); }

}  // namespace velmora::sockets
