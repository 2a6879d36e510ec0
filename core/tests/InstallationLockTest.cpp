// One installation at a time: the lock's port on loopback, taken once, free again when its
// holder ends, never held by a child the holder started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "InstallationLock.h"

extern char** environ;

namespace velmora {
namespace {

// A port nobody listens on now (the system's pick), so that the test meets no real installation.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size), 0);
  ::close(fd);
  return ntohs(at.sin_port);
}

TEST(InstallationLock, OneHolderAtATime) {
  const std::uint16_t port = FreePort();
  {
    InstallationLock first(port);
    EXPECT_FALSE(first.Busy());
    InstallationLock second(port);
    EXPECT_TRUE(second.Busy()) << "a second installation while the first runs";
  }
  InstallationLock after(port);
  EXPECT_FALSE(after.Busy()) << "the port stays taken after its holder ended";
}

TEST(InstallationLock, AnotherProgramOnThePortCountsAsBusy) {
  const std::uint16_t port = FreePort();
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  EXPECT_TRUE(InstallationLock(port).Busy());
  ::close(other);
}

TEST(InstallationLock, AChildOfTheHolderDoesNotKeepIt) {
  // The tool's server is started by a run and outlives it: it must not hold the port.
  const std::uint16_t port = FreePort();
  pid_t child = -1;
  {
    InstallationLock lock(port);
    ASSERT_FALSE(lock.Busy());
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_FALSE(InstallationLock(port).Busy()) << "the child still holds the port";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace velmora
