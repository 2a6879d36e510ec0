/*
 * Runs many HTTP exchanges at once over non-blocking sockets and poll, all against one
 * steady-clock deadline. Each exchange waits first for its connect (polled for writing), then for
 * its answer (polled for input). Every pass rebuilds the poll set from the unfinished entries,
 * with which mapping each pollfd back to its exchange; sockets are closed at the end whatever
 * state they reached.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Net.h"

namespace velmora {

namespace {

// More than any well-framed answer may hold (headers and body are bounded on their own).
constexpr size_t kReadLimit = 128 * 1024;

// State kept beside the caller's exchange at the same index; a done entry is left out of every
// later poll.
struct Pending {
  int fd = -1;
  std::string bytes;
  bool done = false;
};

int Open(const std::string& address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // EINPROGRESS is the expected result of a non-blocking connect; its outcome is read later
  // through SO_ERROR.
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string LocalAddress(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
    return std::string();
  return text;
}

// Connected now: the request goes out whole (it is small; a socket buffer takes it at once).
bool Send(int fd, const std::string& request) {
  int flags = 0;
#ifdef MSG_NOSIGNAL
  flags = MSG_NOSIGNAL;
#endif
  return ::send(fd, request.data(), request.size(), flags) == static_cast<ssize_t>(request.size());
}

}  // namespace

void ExchangeAll(std::vector<HttpExchange>& exchanges, std::uint16_t port, unsigned boundMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  std::vector<Pending> pending(exchanges.size());
  for (size_t i = 0; i < exchanges.size(); ++i) {
    pending[i].fd = Open(exchanges[i].address, port);
    // An address that got no socket is finished from the start and stays unconnected.
    pending[i].done = pending[i].fd < 0;
  }
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    fds.clear();
    which.clear();
    for (size_t i = 0; i < pending.size(); ++i) {
      if (pending[i].done) continue;
      fds.push_back({pending[i].fd, static_cast<short>(exchanges[i].connected ? POLLIN : POLLOUT), 0});
      which.push_back(i);
    }
    if (fds.empty()) break;
    // One millisecond is added so that truncation does not make poll return at once with time
    // still left: 0.4 ms left gives a timeout of 1, not 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    // EINTR goes round again with a fresh time; any other poll failure leaves every exchange where
    // it stands.
    if (ready < 0 && errno != EINTR) break;
    for (size_t k = 0; ready > 0 && k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      HttpExchange& exchange = exchanges[which[k]];
      Pending& p = pending[which[k]];
      if (!exchange.connected) {
        int error = 0;
        socklen_t size = sizeof error;
        // A connect that failed, or whose status cannot be read, ends that exchange without a
        // response.
        if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
          p.done = true;
          continue;
        }
        exchange.connected = true;
        exchange.localAddress = LocalAddress(p.fd);
        p.done = !Send(p.fd, exchange.request);
        continue;
      }
      char chunk[4096];
      ssize_t got = ::recv(p.fd, chunk, sizeof chunk, 0);
      // A wakeup with nothing to read leaves the exchange waiting.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (got > 0) p.bytes.append(chunk, static_cast<size_t>(got));
      // A close, a read error or reaching kReadLimit makes the bytes final, so the parser is told
      // that no more will come.
      const bool closed = got <= 0 || p.bytes.size() >= kReadLimit;
      exchange.response = ReadHttpResponse(p.bytes, closed);
      p.done = closed || exchange.response.state != HttpResponse::State::Incomplete;
    }
  }
  for (Pending& p : pending)
    if (p.fd >= 0) ::close(p.fd);
}

}  // namespace velmora
