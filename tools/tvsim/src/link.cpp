#include "link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec.h"
#include "tv_services.h"
#include "wire.h"

namespace tvsim {

namespace {

using namespace std::chrono_literals;

// How long the TV waits for the PC's handshake, and for anything at all once connected.
constexpr auto kHandshakeWait = 10s;
constexpr auto kLinkIdle = 600s;

class FdStream : public wire::ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  std::size_t readSome(void* buf, std::size_t len, wire::Deadline deadline) override {
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, wire::millisecondsLeft(deadline));
      if (r == 0) throw wire::Error("timed out");
      if (r < 0 && errno == EINTR) continue;
      ssize_t n = ::recv(fd_, buf, len, 0);
      if (n >= 0) return std::size_t(n);
      if (errno != EINTR) throw wire::Error(std::string("receive: ") + std::strerror(errno));
    }
  }
  void writeAll(const void* buf, std::size_t len, wire::Deadline) override {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
      ssize_t n = ::send(fd_, p, len, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw wire::Error(std::string("send: ") + std::strerror(errno));
      p += n;
      len -= std::size_t(n);
    }
  }

 private:
  int fd_;
};

std::string peerAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf) ? buf : "";
}

// The close that follows resets the connection instead of ending it in order.
void resetOnClose(int fd) {
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// The device side of one PC connection: admission, handshake, then one service at a time.
class Link {
 public:
  Link(Tv& tv, int fd) : tv_(tv), config_(tv.config()), faults_(config_.faults), fd_(fd), s_(fd) {}

  void serve() {
    if (!admit() || !handshake()) return;
    // Whatever ends the link from here, the TV knows a connection was closed.
    struct Ended {
      Tv& tv;
      ~Ended() { tv.linkEnded(); }
    } ended{tv_};
    run();
  }

 private:
  // Before any handshake; false when the connection ends here.
  bool admit() {
    if (config_.developerMode == DeveloperMode::NotRestarted) {
      // The daemon is not running yet: the connection is reset, not closed.
      resetOnClose(fd_);
      return false;
    }
    return peerAddress(fd_) == config_.hostPc && !faults_.count(Fault::CloseOnAccept);
  }

  // Reads the PC's CNXN and answers it; false when the link ends here.
  bool handshake() {
    auto hello = wire::readPacket(s_, wire::kHostMaxPayload, wire::Clock::now() + kHandshakeWait);
    if (!hello || hello->command != wire::kCnxn || hello->arg1 < wire::kMinMaxPayload) return false;
    if (tv_.dropsHandshake()) return false;
    // A TV that asks for a key: one that knows some, or one that refuses every key (the fault).
    const AuthConfig refusesEvery{.knownKeys = {}, .confirmAfter = std::nullopt, .refuseEvery = true};
    const AuthConfig* auth = faults_.count(Fault::Auth) ? &refusesEvery : config_.auth ? &*config_.auth : nullptr;
    if (auth && !admitByKey(s_, fd_, *auth)) return false;
    if (faults_.count(Fault::NoHandshake)) {
      holdSilently();
      return false;
    }
    // The TV announces its own limit whatever the PC offered, and sends no more than either.
    limit_ = tv_.maxPayload();
    sendLimit_ = std::min(limit_, hello->arg1);
    std::string reply = wire::encodePacket(wire::kCnxn, wire::kDeviceVersion, limit_,
                                           wire::deviceBanner(config_.model, config_.locked));
    if (faults_.count(Fault::CorruptHeader)) reply[20] ^= 0x5a;
    s_.writeAll(reply.data(), reply.size(), wire::Clock::now());
    if (config_.lockBroadcast != LockBroadcast::None) broadcastLock(config_.locked);
    return true;
  }

  void run() {
    while (true) {
      if (service_ && !awaitingAck_ && pump()) continue;
      if (!waitForWork()) continue;
      auto p = wire::readPacket(s_, limit_, wire::Clock::now() + kLinkIdle);
      if (!p) return;
      switch (p->command) {
        case wire::kOpen:
          if (!open(*p)) return;
          // Holds the stream open and answers nothing more, as a hung TV does.
          if (service_ && faults_.count(Fault::Stall)) return holdSilently();
          break;
        case wire::kOkay:
          if (service_ && p->arg1 == ours_) awaitingAck_ = false;
          break;
        case wire::kWrte:
          if (service_ && p->arg1 == ours_) {
            send(wire::kOkay, ours_, theirs_, {});
            service_->onData(p->payload);
          }
          break;
        case wire::kClse:
          if (service_ && p->arg1 == ours_) endService(ours_);
          break;
        default: return;  // CNXN again or STAT from the PC: not for a TV
      }
    }
  }

  // Sends what the service has; true when it sent something.
  bool pump() {
    // Read "finished" first: output put before the finish is then surely taken.
    bool finished = service_->out->finished();
    std::string piece = service_->out->take(sendLimit_);
    if (!piece.empty()) {
      send(wire::kWrte, ours_, theirs_, piece);
      awaitingAck_ = true;
      return true;
    }
    if (!finished) return false;
    // A service that ends by itself names no id of the TV's own, as the daemon does.
    endService(0);
    return true;
  }

  // Opens the service a PC's OPEN names, or refuses it; false when the refusal ends the link.
  bool open(const wire::Packet& p) {
    std::string name = p.payload;
    if (!name.empty() && name.back() == '\0') name.pop_back();
    std::unique_ptr<Service> service;
    if (!service_ && p.arg0 != 0 && !config_.locked && !faults_.count(Fault::RefuseService))
      service = openService(tv_, name);
    if (!service) {
      // Some firmware refuses by resetting the whole link instead of closing the stream.
      if (faults_.count(Fault::ResetInsteadOfRefusing)) return resetOnClose(fd_), false;
      send(wire::kClse, 0, p.arg0, {});
      return true;
    }
    service_ = std::move(service);
    ours_ = nextId_++;
    theirs_ = p.arg0;
    awaitingAck_ = false;
    send(wire::kOkay, ours_, theirs_, {});
    if (name.rfind("shell:", 0) == 0 && config_.lockBroadcast == LockBroadcast::Toggle) {
      broadcastLock(!config_.locked);
      lockToggled_ = true;
    }
    return true;
  }

  // The stream ends: back to the lock state a command may have toggled, then CLSE.
  void endService(std::uint32_t closingId) {
    if (lockToggled_) broadcastLock(config_.locked);
    lockToggled_ = false;
    service_.reset();
    send(wire::kClse, closingId, theirs_, {});
  }

  // Waits for a packet from the PC or for output of the open service; false when only output
  // came. Throws once the link has been idle too long.
  bool waitForWork() {
    Outbox* outbox = service_ ? service_->out.get() : nullptr;
    pollfd p[2] = {{fd_, POLLIN, 0}, {outbox ? outbox->wakeFd() : -1, POLLIN, 0}};
    int r = ::poll(p, 2, int(std::chrono::milliseconds(kLinkIdle).count()));
    if (r < 0 && errno != EINTR) throw wire::Error(std::string("poll: ") + std::strerror(errno));
    if (r == 0) throw wire::Error("timed out");
    if (outbox && p[1].revents) outbox->clearWake();
    return r > 0 && p[0].revents;
  }

  void holdSilently() {
    char sink[4096];
    while (s_.readSome(sink, sizeof sink, wire::Clock::now() + kLinkIdle) != 0) {
    }
  }

  void send(std::uint32_t cmd, std::uint32_t a0, std::uint32_t a1, std::string_view data) {
    std::string p = wire::encodePacket(cmd, a0, a1, data);
    s_.writeAll(p.data(), p.size(), wire::Clock::now());
  }

  void broadcastLock(bool locked) { send(wire::kStat, locked ? 1 : 0, 0, {}); }

  Tv& tv_;
  const Config& config_;
  const std::set<Fault>& faults_;
  const int fd_;
  FdStream s_;
  std::uint32_t limit_ = 0, sendLimit_ = 0;  // the TV's announced limit; what it sends the PC
  std::unique_ptr<Service> service_;
  std::uint32_t ours_ = 0, theirs_ = 0, nextId_ = 0x100;
  bool awaitingAck_ = false, lockToggled_ = false;
};

}  // namespace

void serveLink(Tv& tv, int fd) {
  try {
    Link(tv, fd).serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvsim: link dropped: %s\n", e.what());
  }
  ::close(fd);
}

}  // namespace tvsim
