#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "InstallationLock.h"

namespace velmora {

InstallationLock::InstallationLock(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0) {
    // Only EADDRINUSE means another installation holds the port; errno is read before close, which
    // may change it.
    busy_ = errno == EADDRINUSE;
    ::close(fd);
    return;
  }
  socket_ = fd;
}

InstallationLock::~InstallationLock() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

}  // namespace velmora
