#include "Posix.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <net/if_dl.h>
#include <net/if_types.h>
#else
#include <net/if_arp.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

volatile sig_atomic_t stopSignal = 0;
// Written by the signal handlers, read by Wait: a child's end or a stop wakes it at once.
int wakeRead = -1, wakeWrite = -1;

void Wake(int signal) {
  if (signal != SIGCHLD) stopSignal = signal;
  const int saved = errno;
  char byte = 0;
  ssize_t ignored = ::write(wakeWrite, &byte, 1);
  (void)ignored;
  errno = saved;
}

void Drain() {
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

// Returns false when the bound passed first.
bool Sleep(int timeoutMs) {
  pollfd wake{wakeRead, POLLIN, 0};
  int ready = ::poll(&wake, 1, timeoutMs);
  Drain();
  return ready != 0;
}

}  // namespace

void CatchStopSignals() {
  if (wakeRead >= 0) return;  // already caught
  int fds[2];
  if (::pipe(fds) != 0) return;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  wakeRead = fds[0];
  wakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = Wake;
  sigemptyset(&action.sa_mask);
  // A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) stop the run as Ctrl-C does: nothing of it
  // may go on without the installer, nor stay behind.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::sigaction(signal, &action, nullptr);
  // A terminal that went away must not end the run between a step and its cleanup.
  ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return stopSignal; }

int Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          const std::string& logPath) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A log is made here and now: never a file that was there, nor a link planted in its place
  // by someone who can write the folder.
  const int out = logPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out < 0 || null < 0) {
    if (out >= 0) ::close(out);
    if (null >= 0) ::close(null);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A process group of its own: the terminal's Ctrl-C reaches the installer alone, which
    // stops the tool itself. Only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE}) ::sigaction(signal, &action, nullptr);
    if (::chdir(folder.c_str()) != 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) _exit(127);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(out);
  ::close(null);
  return pid;
}

bool Wait(int pid, unsigned tickMs, const std::function<void()>& tick) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(tickMs);
  for (;;) {
    int status;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (stopSignal) return false;
    int timeout = -1;
    if (tickMs > 0) {
      const Clock::time_point now = Clock::now();
      if (now >= next) {
        tick();
        next = now + std::chrono::milliseconds(tickMs);
      }
      timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
    }
    Sleep(timeout);
  }
}

void WaitBounded(int pid, unsigned boundMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(boundMs);
  int status;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    if (::waitpid(pid, &status, WNOHANG) != 0) return;
    Sleep(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

std::string ExecutableFolder() {
  char path[PATH_MAX + 1] = {};
#ifdef __APPLE__
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) return std::string();
  char real[PATH_MAX + 1];
  if (!::realpath(path, real)) return std::string();
  std::string full = real;
#else
  ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return std::string();
  std::string full(path, static_cast<size_t>(length));
#endif
  return full.substr(0, full.rfind('/'));
}

std::string ReadHead(const std::string& path, size_t limit) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0) ::close(fd);
    return bytes;
  }
  char chunk[4096];
  size_t got;
  while (bytes.size() < limit && (got = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes.size()), file)) > 0)
    bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

namespace {

// Whether the system names the interface Ethernet (Wi-Fi included: both carry Ethernet frames
// here), or does not say. A VPN's tun, PPP or an IP tunnel is something else.
#ifdef __APPLE__
bool EthernetOrWifi(const ifaddrs* all, const std::string& name) {
  for (const ifaddrs* i = all; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_LINK && name == i->ifa_name)
      return reinterpret_cast<const sockaddr_dl*>(i->ifa_addr)->sdl_type == IFT_ETHER;
  return true;
}
#else
bool EthernetOrWifi(const ifaddrs*, const std::string& name) {
  // The link type stands in the hardware address's family, also for an interface that has no
  // hardware address (which getifaddrs then lists without its link entry).
  ifreq request{};
  if (name.size() >= sizeof request.ifr_name) return true;
  std::memcpy(request.ifr_name, name.c_str(), name.size());
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  const bool known = ::ioctl(probe, SIOCGIFHWADDR, &request) == 0;
  ::close(probe);
  return !known || request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
}
#endif

}  // namespace

std::vector<velmora::LocalNetwork> LocalNetworks() {
  std::vector<velmora::LocalNetwork> list;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return list;
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask || !(i->ifa_flags & IFF_UP)) continue;
    const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    // An alias (eth0:1) is its interface's.
    const std::string name(i->ifa_name, std::strcspn(i->ifa_name, ":"));
    list.push_back({velmora::Ipv4(address), std::popcount(mask), EthernetOrWifi(all, name)});
  }
  ::freeifaddrs(all);
  return list;
}

bool OutputIsTerminal() { return ::isatty(1) == 1; }

}  // namespace cli
