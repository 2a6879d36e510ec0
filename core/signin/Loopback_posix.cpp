#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Loopback.h"

namespace velmora::signin::loopback {

ListenResult Listen(std::uint16_t port) {
  ListenResult result;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  // A previous run's connections in TIME_WAIT must not keep the port; a live listener still does.
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The backlog is 8. errno is read before close, which could overwrite it, and only EADDRINUSE
  // counts as a taken port.
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
      fcntl(s, F_SETFL, O_NONBLOCK) != 0) {
    result.portTaken = errno == EADDRINUSE;
    result.error = std::strerror(errno);
    ::close(s);
    return result;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // When port 0 was asked for, this reads the port the system chose. If getsockname fails, port
  // stays 0 while the socket is still returned.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) == 0) result.port = ntohs(bound.sin_port);
  result.socket = s;
  return result;
}

bool WaitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& readable) {
  std::vector<pollfd> fds;
  for (const Socket s : sockets) fds.push_back({static_cast<int>(s), POLLIN, 0});
  const int n = ::poll(fds.data(), fds.size(), ms);
  // An interrupted poll counts as a wait in which nothing became readable, so callers simply wait
  // again.
  if (n < 0 && errno != EINTR) return false;
  readable.assign(sockets.size(), false);
  // Any revents counts, errors and hang-ups included, so a closed peer shows as readable and
  // Receive then reports the close.
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) readable[i] = fds[i].revents != 0;
  return true;
}

Socket Accept(Socket listener) {
  // The accepted socket is made non-blocking and close-on-exec in the same call. No pending
  // connection, like any other failure, gives kNoSocket.
  const int s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return s < 0 ? kNoSocket : s;
}

bool Receive(Socket socket, std::string& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // recv returning 0 means the peer closed, which gives false. Would-block means the socket is
    // still open, so the call returns true with whatever was appended.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

void Send(Socket socket, std::string_view text, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!text.empty() && std::chrono::steady_clock::now() < deadline) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which ends the loop,
    // instead of a SIGPIPE signal.
    const ssize_t n = ::send(static_cast<int>(socket), text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // Waits up to 50 ms for buffer room, then checks the deadline again.
      pollfd fd{static_cast<int>(socket), POLLOUT, 0};
      ::poll(&fd, 1, 50);
    } else {
      return;
    }
  }
}

void Close(Socket socket) { ::close(static_cast<int>(socket)); }

}  // namespace velmora::signin::loopback
