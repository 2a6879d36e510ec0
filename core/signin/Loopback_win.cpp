#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "Loopback.h"
#include "WinText.h"

namespace velmora::signin::loopback {

ListenResult Listen(std::uint16_t port) {
  ListenResult result;
  WSADATA data;
  // WSAStartup returns its error directly instead of through WSAGetLastError.
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    result.error = winsys::Utf8(winsys::SystemMessage(error));
    return result;
  }
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    result.error = winsys::Utf8(winsys::SystemMessage(WSAGetLastError()));
    return result;
  }
  // Without it another program's socket with SO_REUSEADDR could take over our port and the
  // account's answer with it.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The error is read before closesocket, which could replace it.
    const int error = WSAGetLastError();
    // Both codes count as a taken port, because a bind to a port held by another socket can fail
    // with either.
    result.portTaken = error == WSAEADDRINUSE || error == WSAEACCES;
    result.error = winsys::Utf8(winsys::SystemMessage(error));
    closesocket(s);
    return result;
  }
  sockaddr_in bound{};
  int size = sizeof bound;
  // When port 0 was asked for, this reads the chosen port. If getsockname fails, port stays 0.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) == 0) result.port = ntohs(bound.sin_port);
  result.socket = static_cast<Socket>(s);
  return result;
}

bool WaitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& readable) {
  fd_set set;
  FD_ZERO(&set);
  // Winsock's fd_set holds a list of handles rather than a bit mask, and select ignores its first
  // argument.
  for (const Socket s : sockets) FD_SET(static_cast<SOCKET>(s), &set);
  // The milliseconds are split into seconds and microseconds: 1500 becomes {1, 500000}.
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  const int n = ::select(0, &set, nullptr, nullptr, &timeout);
  if (n == SOCKET_ERROR) return false;
  readable.assign(sockets.size(), false);
  // select rewrites the set to hold only the ready sockets, so FD_ISSET reports readability for
  // each one.
  for (size_t i = 0; n > 0 && i < sockets.size(); ++i) readable[i] = FD_ISSET(static_cast<SOCKET>(sockets[i]), &set);
  return true;
}

Socket Accept(Socket listener) {
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  // Set non-blocking explicitly, so that Receive's draining loop ends at WSAEWOULDBLOCK instead of
  // waiting for more data.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return static_cast<Socket>(s);
}

bool Receive(Socket socket, std::string& out) {
  char buffer[4096];
  for (;;) {
    const int n = ::recv(static_cast<SOCKET>(socket), buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // recv returning 0 means the peer closed. Only WSAEWOULDBLOCK means the connection is still
    // open.
    return n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
  }
}

void Send(Socket socket, std::string_view text, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!text.empty() && std::chrono::steady_clock::now() < deadline) {
    const int n = ::send(static_cast<SOCKET>(socket), text.data(), static_cast<int>(text.size()), 0);
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // Sleeps 20 ms before trying again, until the deadline passes.
      Sleep(20);
    } else {
      return;
    }
  }
}

void Close(Socket socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace velmora::signin::loopback
