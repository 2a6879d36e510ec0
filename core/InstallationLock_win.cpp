#include <winsock2.h>
#include <ws2tcpip.h>

#include "InstallationLock.h"

namespace velmora {

InstallationLock::InstallationLock(std::uint16_t port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    WSACleanup();
    return;
  }
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without it, another program's SO_REUSEADDR could bind the same port beside ours.
  BOOL exclusive = TRUE;
  // Either failure gives up before bind, leaving busy_ false so that the run goes on without the
  // lock.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) ||
      setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) !=
          0) {
    closesocket(s);
    WSACleanup();
    return;
  }
  if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 1) != 0) {
    const int error = WSAGetLastError();
    // WSAEACCES counts too, since Windows can report an exclusively held port that way.
    busy_ = error == WSAEADDRINUSE || error == WSAEACCES;
    closesocket(s);
    WSACleanup();
    return;
  }
  socket_ = static_cast<std::intptr_t>(s);
}

InstallationLock::~InstallationLock() {
  // socket_ stays -1 on every failure path, each of which already called WSACleanup.
  if (socket_ == -1) return;
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

}  // namespace velmora
