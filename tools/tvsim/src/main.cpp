// tvsim: a simulated TV in developer mode, for tests and the demo.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "device_info.h"
#include "link.h"
#include "options.h"
#include "tv.h"
#include "verify.h"

namespace {

// Port 0 is allowed so that tests can run side by side: the real one is printed.
int bindTo(const std::string& host, std::uint16_t wanted, std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(wanted);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot bind " + host + ":" + std::to_string(wanted) + ": " + std::strerror(errno));
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

void listenOn(int fd, const std::string& host, std::uint16_t port) {
  if (::listen(fd, 16) != 0)
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  tvsim::Config config;
  try {
    config = tvsim::parseArgs(argc, argv);
  } catch (const std::exception& e) {
    if (*e.what()) std::fprintf(stderr, "tvsim: %s\n", e.what());
    std::fputs(tvsim::kUsage, stderr);
    return 2;
  }
  try {
    tvsim::initVerifier();
    tvsim::Tv tv(config);
    const tvsim::Config& c = tv.config();
    std::uint16_t port = 0, infoPort = 0;
    // With developer mode off the bridge port is held but closed: connecting is refused.
    int listener = bindTo(c.listenHost, c.port, port);
    if (c.developerMode != tvsim::DeveloperMode::Off) listenOn(listener, c.listenHost, port);
    const std::string& infoHost = c.infoHost.empty() ? c.listenHost : c.infoHost;
    int info = c.infoPort ? bindTo(infoHost, *c.infoPort, infoPort) : -1;
    if (info >= 0) listenOn(info, infoHost, infoPort);
    std::printf("tvsim: listening on %s:%u (model %s, generation %d%s)\n", c.listenHost.c_str(), unsigned(port),
                c.model.c_str(), c.generation,
                c.developerMode == tvsim::DeveloperMode::Off            ? ", developer mode off: connections refused"
                : c.developerMode == tvsim::DeveloperMode::NotRestarted ? ", not restarted: connections reset"
                                                                        : "");
    if (info >= 0)
      std::printf("tvsim: device information on http://%s:%u/api/v2/\n", infoHost.c_str(), unsigned(infoPort));
    std::fflush(stdout);
    if (info >= 0) std::thread([&c, info, infoPort] { tvsim::serveDeviceInfo(c, info, infoPort); }).detach();
    while (c.developerMode == tvsim::DeveloperMode::Off) ::pause();
    int one = 1;
    while (true) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
      }
      // Small packets go out at once, as the TV's daemon sends them.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread([&tv, fd] { tvsim::serveLink(tv, fd); }).detach();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvsim: %s\n", e.what());
    return 1;
  }
}
