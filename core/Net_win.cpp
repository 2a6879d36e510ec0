// Windows' select takes as many sockets as FD_SETSIZE says; a sweep asks up to 254 per
// network at once.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "Net.h"

namespace velmora {

namespace {

// More than any well-framed answer may hold (headers and body are bounded on their own).
constexpr size_t kReadLimit = 128 * 1024;

// State at the same index as the caller's exchange; a done entry is left out of every later
// select.
struct Pending {
  SOCKET socket = INVALID_SOCKET;
  std::string bytes;
  bool done = false;
};

SOCKET Open(const std::string& address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return INVALID_SOCKET;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  u_long nonBlocking = 1;
  // WSAEWOULDBLOCK is how Winsock reports a non-blocking connect still under way; its outcome
  // shows up later in select.
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
      (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

std::string LocalAddress(SOCKET s) {
  sockaddr_in local{};
  int size = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
    return std::string();
  return text;
}

}  // namespace

void ExchangeAll(std::vector<HttpExchange>& exchanges, std::uint16_t port, unsigned boundMs) {
  WSADATA wsa;
  // When Winsock cannot start, the exchanges are left as given: none connected, no response.
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  std::vector<Pending> pending(exchanges.size());
  for (size_t i = 0; i < exchanges.size() && i < FD_SETSIZE; ++i) {
    pending[i].socket = Open(exchanges[i].address, port);
    pending[i].done = pending[i].socket == INVALID_SOCKET;
  }
  // Exchanges past FD_SETSIZE never got a socket and are finished at once: with 1024, any exchange
  // at index 1024 or later stays unconnected.
  for (size_t i = FD_SETSIZE; i < exchanges.size(); ++i) pending[i].done = true;
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    fd_set reads, writes, failures;
    // The sets are rebuilt every pass because select leaves only the ready sockets in them.
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&failures);
    bool any = false;
    for (size_t i = 0; i < pending.size(); ++i) {
      if (pending[i].done) continue;
      any = true;
      if (exchanges[i].connected) {
        FD_SET(pending[i].socket, &reads);
      } else {
        // A failed connect is reported in the exception set, not the write set.
        FD_SET(pending[i].socket, &writes);
        FD_SET(pending[i].socket, &failures);
      }
    }
    if (!any) break;
    // The time left is split for timeval: 1500000 microseconds gives 1 second and 500000
    // microseconds.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    timeval wait{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    // Winsock ignores the first argument; a select error leaves every exchange where it stands,
    // while a timeout returns to the deadline check.
    if (select(0, &reads, &writes, &failures, &wait) == SOCKET_ERROR) break;
    for (size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      HttpExchange& exchange = exchanges[i];
      if (p.done) continue;
      if (!exchange.connected) {
        // The failure set is checked first, so a connect reported in both sets counts as failed.
        if (FD_ISSET(p.socket, &failures)) {
          p.done = true;
        } else if (FD_ISSET(p.socket, &writes)) {
          exchange.connected = true;
          exchange.localAddress = LocalAddress(p.socket);
          const int size = static_cast<int>(exchange.request.size());
          // A short or failed send ends the exchange: the request goes out in one call or not at
          // all.
          p.done = send(p.socket, exchange.request.data(), size, 0) != size;
        }
        continue;
      }
      if (!FD_ISSET(p.socket, &reads)) continue;
      char chunk[4096];
      int got = recv(p.socket, chunk, sizeof chunk, 0);
      // Nothing to read yet keeps the exchange waiting; any other error falls through as a close.
      if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      if (got > 0) p.bytes.append(chunk, static_cast<size_t>(got));
      // A close, an error or reaching kReadLimit makes the bytes final, so the parser is told that
      // no more will come.
      const bool closed = got <= 0 || p.bytes.size() >= kReadLimit;
      exchange.response = ReadHttpResponse(p.bytes, closed);
      p.done = closed || exchange.response.state != HttpResponse::State::Incomplete;
    }
  }
  // Every opened socket is closed before the WSACleanup that matches the WSAStartup above.
  for (Pending& p : pending)
    if (p.socket != INVALID_SOCKET) closesocket(p.socket);
  WSACleanup();
}

}  // namespace velmora
