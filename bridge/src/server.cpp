#include "server.h"

#include "bounds.h"
#include "console.h"
#include "services.h"
#include "settings.h"
#include "trace.h"
#include "wire.h"

namespace bridge {

namespace {

void send(plat::Socket& c, const std::string& bytes) {
  trace::bytes("server", "-> client", bytes);
  c.writeAll(bytes.data(), bytes.size(), wire::after(bounds::kClientWrite));
}

void okay(plat::Socket& c) { send(c, wire::kOkayText); }
void okay(plat::Socket& c, const std::string& text) { send(c, wire::kOkayText + wire::encodeRequest(text)); }
void fail(plat::Socket& c, const wire::Failure& f) {
  send(c, wire::kFailText + wire::encodeRequest(wire::encodeFailure(f)));
}
void fail(plat::Socket& c, std::string detail) { fail(c, {wire::FailKind::Local, {}, std::move(detail)}); }

std::string padRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A request as the client framed it, and what it asks.
struct Asked {
  std::string text;
  wire::Request request;
};

// The client's next request; nullopt when it hung up, or sent one that is malformed (it then has
// the FAIL with the reason).
std::optional<Asked> readRequest(plat::Socket& c) {
  auto text = wire::readFramedText(c, wire::after(bounds::kClientRequest));
  if (!text) return std::nullopt;
  trace::note("server", "client asks " + *text);
  try {
    return Asked{*text, wire::parseRequest(*text)};
  } catch (const wire::Error& e) {
    fail(c, std::string(e.what()) + ": " + text->substr(0, 64));
    return std::nullopt;
  }
}

// The client's file for a push: a SEND record with its absolute path.
std::string readLocalPath(plat::Socket& c) {
  auto deadline = wire::after(bounds::kClientRequest);
  unsigned char head[wire::kSyncHeaderSize];
  if (!wire::readExactly(c, head, sizeof head, deadline)) throw wire::Error("no local path after push");
  std::uint32_t length = wire::le32(head + 4);
  if (wire::le32(head) != wire::kSyncSend || length == 0 || length > wire::kLocalPathMax)
    throw wire::Error("malformed local path after push");
  std::string path(length, '\0');
  if (!wire::readExactly(c, path.data(), length, deadline)) throw wire::Error("no local path after push");
  if (path.find('\0') != std::string::npos) throw wire::Error("local path holds a NUL byte");
  return path;
}

}  // namespace

std::shared_ptr<Device> Server::Registry::find(const std::string& serial) {
  plat::Lock lock(m_);
  for (const auto& d : devices_)
    if (d->serial() == serial) return d;
  return nullptr;
}

std::vector<std::shared_ptr<Device>> Server::Registry::all() {
  plat::Lock lock(m_);
  return devices_;
}

void Server::Registry::put(std::shared_ptr<Device> d) {
  plat::Lock lock(m_);
  std::erase_if(devices_, [&](const auto& held) { return held->serial() == d->serial(); });
  devices_.push_back(std::move(d));
}

void Server::Registry::drop(const std::shared_ptr<Device>& d) {
  plat::Lock lock(m_);
  std::erase(devices_, d);
  trace::note("server", "dropped " + d->serial());
}

Server::Server(std::uint16_t port) : listener_("127.0.0.1", port), mark_(port) {
  trace::note("server", "listening on 127.0.0.1:" + std::to_string(listener_.port()));
}

void Server::run(const std::string& readyToken) {
  if (!readyToken.empty()) plat::signalReady(readyToken);
  while (true) {
    // Shared, as a thread's work is copyable; a client no thread can serve is closed.
    auto c = std::make_shared<plat::Socket>(listener_.accept());
    if (!plat::startThread([this, c] { serve(std::move(*c)); })) trace::note("server", "no thread for a client");
  }
}

Server::Claim Server::claim(std::shared_ptr<Device> d, std::chrono::milliseconds wait, bool redial) {
  plat::Lock lock(d->busy(), wait);
  if (!lock || d->alive()) return {std::move(d), std::move(lock)};
  // Held by the old link's lock, so that clients waiting on it dial no second link.
  if (redial && d->linkLost() && registry_.find(d->serial()) == d) {
    trace::note("server", "dialling " + d->serial() + " again");
    try {
      std::shared_ptr<Device> fresh(Device::connect(d->target()));
      plat::Lock freshLock(fresh->busy());
      registry_.put(fresh);
      return {std::move(fresh), std::move(freshLock)};
    } catch (const wire::Failed& e) {
      trace::note("server", "dialling " + d->serial() + " again failed: " + e.what());
    }
  }
  // A client that waited on the old link takes what another one dialled meanwhile.
  std::shared_ptr<Device> current = registry_.find(d->serial());
  if (current == d) {
    registry_.drop(d);
    current = nullptr;
  }
  lock.unlock();
  if (current) return claim(std::move(current), wait, false);
  return {};
}

void Server::kill(plat::Socket& c) {
  // Refuse new clients and take the mark away before answering, so that whoever sees the
  // answer finds no server.
  listener_.close();
  mark_.release();
  okay(c);
  trace::note("server", "stopping");
  // The client waits for this socket to close, which happens as the process ends.
  plat::exitNow(0);
}

void Server::listDevices(plat::Socket& c) {
  std::string text;
  for (auto& held : registry_.all()) {
    // A TV busy with a stream is listed as it is; an idle one is first checked.
    Claim t = claim(held, std::chrono::milliseconds(0), true);
    if (!t.device) continue;
    const Device& d = *t.device;
    text += padRight(d.serial(), 20) + "\t" + padRight(d.locked() ? "locked" : "device", 10) + "\t" + d.model() + "\n";
  }
  okay(c, text);
}

void Server::connectDevice(plat::Socket& c, const std::string& targetText) {
  wire::Ipv4Target target = *wire::parseTarget(targetText);
  std::string serial = target.serial();
  // A held TV whose link ended is dialled anew below, with the connect's own tries.
  if (auto existing = registry_.find(serial); existing && claim(existing, bounds::kDeviceBusy, false).device)
    return okay(c, serial + " is already connected");
  // The TV was sent this PC's public key: the client says that the TV may be asking its user.
  struct Prompt final : AllowPrompt {
    plat::Socket& client;
    explicit Prompt(plat::Socket& c) : client(c) {}
    void waiting(std::chrono::milliseconds wait) override {
      try {
        send(client, wire::kWaitText + wire::encodeRequest(std::to_string(wait.count() / 1000)));
      } catch (const wire::Error& e) {
        // A client that left still gets the TV connected, should its user allow this PC.
        trace::note("server", std::string("client gone while the TV asks: ") + e.what());
      }
    }
  } prompt(c);
  try {
    registry_.put(std::shared_ptr<Device>(Device::connect(target, &prompt)));
    okay(c, "connected to " + serial);
  } catch (const wire::Failed& e) {
    trace::note("server", "connect " + serial + ": " + e.what());
    fail(c, e.failure());
  }
}

// Refuses a transport request and waits for the client to hang up. The client sends its service
// request right behind this one; closing with those bytes unread would reset the connection,
// and a reset can discard the refusal before the client reads it (Windows does).
void Server::refuseTransport(plat::Socket& c, wire::FailKind kind) {
  fail(c, {kind, {}, {}});
  auto deadline = wire::after(bounds::kClientRequest);
  char sink[512];
  try {
    while (c.readSome(sink, sizeof sink, deadline) != 0) {
    }
  } catch (const wire::Error&) {
    // A client that stays past the bound is closed on all the same.
  }
}

void Server::transport(plat::Socket& c) {
  auto devices = registry_.all();
  if (devices.empty()) return refuseTransport(c, wire::FailKind::NoTarget);
  if (devices.size() > 1) return refuseTransport(c, wire::FailKind::ManyTargets);
  auto d = devices.front();
  okay(c);
  auto asked = readRequest(c);
  if (!asked) return;
  const wire::Request& service = asked->request;
  if (service.kind != wire::RequestKind::Shell && service.kind != wire::RequestKind::Capability &&
      service.kind != wire::RequestKind::Push)
    return fail(c, "not a device service: " + asked->text);
  std::string localFile;
  plat::InputFile file;
  if (service.kind == wire::RequestKind::Push) {
    try {
      localFile = readLocalPath(c);
    } catch (const wire::Error& e) {
      return fail(c, e.what());
    }
    if (!plat::peerIsSameUser(c)) return fail(c, "the server runs as another user and reads no files for this one");
    // Before the TV is taken: a file that cannot be pushed must not hold it.
    std::string why;
    if (!file.open(localFile, why)) return fail(c, "cannot open '" + localFile + "': " + why);
  }
  Claim t = claim(d, bounds::kDeviceBusy, true);
  if (!t.device) return fail(c, {wire::FailKind::NoTarget, {}, {}});
  if (t.busy())
    return fail(c,
                {wire::FailKind::Device, d->serial(), "busy with another command for " + seconds(bounds::kDeviceBusy)});
  d = t.device;
  try {
    if (service.kind == wire::RequestKind::Push)
      push(*d, c, service.arg, localFile, file);
    else
      relay(*d, c, asked->text,
            service.kind == wire::RequestKind::Shell ? std::nullopt : std::optional(bounds::kDeviceIdle));
  } catch (const wire::Failed& e) {
    // A TV that only ended the link stays held, to be dialled again by the next command.
    trace::note("server", d->serial() + (d->linkLost() ? " ended the link: " : " dropped: ") + e.what());
    if (!d->linkLost()) registry_.drop(d);
  }
}

void Server::serve(plat::Socket c) {
  try {
    auto asked = readRequest(c);
    if (!asked) return;
    const wire::Request& r = asked->request;
    switch (r.kind) {
      case wire::RequestKind::Kill: kill(c);
      case wire::RequestKind::Devices: return listDevices(c);
      case wire::RequestKind::Connect: return connectDevice(c, r.arg);
      case wire::RequestKind::TransportAny: return transport(c);
      default: return fail(c, "no target chosen for " + asked->text);
    }
  } catch (const std::exception& e) {
    trace::note("server", std::string("client dropped: ") + e.what());
  }
}

int runServer(std::uint16_t port, const std::string& readyToken) {
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(port);
  } catch (const wire::Error& e) {
    console::error(std::string("error: server: ") + e.what() + "\n");
    return 1;
  }
  server->run(readyToken);
}

}  // namespace bridge
