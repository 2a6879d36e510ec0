// Windows' select takes as many sockets as FD_SETSIZE says; a sweep asks up to 254 per
// network at once.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Sockets.h"

namespace velmora::sockets {

Use::Use() {
  WSADATA wsa;
  ready_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}
Use::~Use() {
  if (ready_) WSACleanup();
}

const std::size_t kMaxWatched = FD_SETSIZE;

Handle NewSocket() {
  // Windows sockets are not inherited by the children we start: they are made without
  // handle inheritance, and CreateProcessW is asked to inherit none.
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  u_long nonBlocking = 1;
  if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) == 0) return static_cast<Handle>(s);
  closesocket(s);
  return kNone;
}

bool BeginConnect(Handle h, Ipv4 address, std::uint16_t port) {
  sockaddr_in addressAndPort{};
  addressAndPort.sin_family = AF_INET;
  addressAndPort.sin_addr.s_addr = htonl(address.Value());
  addressAndPort.sin_port = htons(port);
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&addressAndPort);
  return ::connect(static_cast<SOCKET>(h), to, sizeof addressAndPort) == 0 || WSAGetLastError() == WSAEWOULDBLOCK;
}

bool Wait(std::vector<Watch>& watches, unsigned ms) {
  fd_set reads, writes, failures;
  FD_ZERO(&reads);
  FD_ZERO(&writes);
  FD_ZERO(&failures);
  for (const Watch& w : watches) {
    const SOCKET s = static_cast<SOCKET>(w.handle);
    if (!w.connecting) {
      FD_SET(s, &reads);
    } else {
      // A failed connect is reported in the exception set, not the write set.
      FD_SET(s, &writes);
      FD_SET(s, &failures);
    }
  }
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  if (select(0, &reads, &writes, &failures, &wait) == SOCKET_ERROR) return false;
  for (Watch& w : watches) {
    const SOCKET s = static_cast<SOCKET>(w.handle);
    w.failed = w.connecting && FD_ISSET(s, &failures);
    w.ready = w.failed || FD_ISSET(s, w.connecting ? &writes : &reads);
  }
  return true;
}

Ipv4 LocalAddress(Handle h) {
  sockaddr_in local{};
  int size = sizeof local;
  if (getsockname(static_cast<SOCKET>(h), reinterpret_cast<sockaddr*>(&local), &size) != 0) return Ipv4();
  return Ipv4(ntohl(local.sin_addr.s_addr));
}

bool SendAll(Handle h, const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  return send(static_cast<SOCKET>(h), bytes.data(), size, 0) == size;
}

long Receive(Handle h, char* buffer, std::size_t size) {
  const int got = recv(static_cast<SOCKET>(h), buffer, static_cast<int>(size), 0);
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return kNothingYet;
  return got;
}

void Close(Handle h) { closesocket(static_cast<SOCKET>(h)); }

}  // namespace velmora::sockets
