/*
 * Holds one TV link for the server. connect repeats dial on a fresh socket until a handshake
 * succeeds or the tries or the overall deadline run out. dial sends CNXN, skips STAT broadcasts,
 * hands any AUTH to answerAuth and builds the Device from the TV's CNXN. Afterwards send and
 * sendWrte put each packet out in one write, readPacket reads and checks one packet, and next
 * loops over readPacket. Every failure throws wire::Failed; lose also sets lost_ so linkLost can
 * tell a dropped link from a protocol fault.
 */
#include "device.h"

#include <cstring>

#include "bounds.h"
#include "failure.h"
#include "key_exchange.h"
#include "settings.h"
#include "threads.h"
#include "trace.h"
#include "wire.h"

namespace bridge {

namespace {

std::string packetLine(std::string_view arrow, const std::string& serial, std::uint32_t command, std::uint32_t arg0,
                       std::uint32_t arg1) {
  return std::string(arrow) + " " + serial + " " + wire::commandName(command) + " " + std::to_string(arg0) + " " +
         std::to_string(arg1);
}

}  // namespace

// Each limit is the smaller of the TV's limit and our own cap. For example, a TV limit of 4096
// under larger caps gives 4096 for both.
Device::Device(plat::Socket s, wire::Ipv4Target target, wire::DeviceBanner banner, std::uint32_t tvLimit)
    : sock_(std::move(s)),
      target_(std::move(target)),
      serial_(target_.serial()),
      model_(std::move(banner.model)),
      locked_(banner.locked),
      receiveLimit_(std::min(tvLimit, wire::kHostMaxPayload)),
      sendLimit_(std::min(tvLimit, wire::kSendMaxPayload)) {}

std::unique_ptr<Device> Device::connect(const wire::Ipv4Target& target, AllowPrompt* prompt) {
  // A single deadline covers every try and pause, and dial also caps its own steps by it, so the
  // whole connect stays within kConnectWhole.
  const auto end = wire::after(bounds::kConnectWhole);
  for (int tried = 1;; ++tried) {
    if (auto d = dial(target, end, prompt)) return d;
    // A refusing TV (another Host PC IP) closes every time: it costs the tries and the pauses.
    if (tried == bounds::kConnectTries || wire::after(bounds::kConnectPause) >= end)
      throw wire::Failed({wire::FailKind::Handshake, target.serial(),
                          "the TV closed the connection without a handshake (is this PC's address its Host PC IP?)"});
    // The loop gives up when the tries are used up, or when one more pause would reach end and
    // leave no time to dial.
    trace::note("server", target.serial() + " closed the connection before its handshake; trying again");
    plat::sleepFor(bounds::kConnectPause);
  }
}

std::unique_ptr<Device> Device::dial(const wire::Ipv4Target& target, wire::Deadline end, AllowPrompt* prompt) {
  const std::string serial = target.serial();
  auto failed = [&](wire::FailKind kind, std::string detail) {
    return wire::Failed({kind, serial, std::move(detail)});
  };
  plat::ConnectFailure failure;
  std::string reason;
  // The connect is bounded by whichever comes first, end or kDeviceConnect.
  plat::Socket s =
      plat::connectTcp(target.host, target.port, std::min(end, wire::after(bounds::kDeviceConnect)), failure, reason);
  if (!s.valid()) {
    // Only a timeout gets this reason naming the limit; other failures keep the platform's reason.
    // Both cases are reported as Unreachable.
    if (failure == plat::ConnectFailure::TimedOut)
      reason = "no answer within " + seconds(bounds::kDeviceConnect) + " (TV off or wrong address?)";
    throw failed(wire::FailKind::Unreachable, reason);
  }
  // The CNXN carries our version, the largest payload we accept as arg1, and the banner array's
  // bytes as sizeof counts them.
  std::string hello = wire::encodePacket(wire::kCnxn, wire::kHostVersion, wire::kHostMaxPayload,
                                         std::string_view(wire::kHostBanner, sizeof wire::kHostBanner));
  trace::bytes("server", "-> " + serial + " CNXN", hello);
  // This deadline is shared by writing the CNXN and reading every reply packet after it.
  auto deadline = std::min(end, wire::after(bounds::kHandshake));
  std::optional<wire::Packet> reply;
  try {
    s.writeAll(hello.data(), hello.size(), deadline);
  } catch (const wire::Timeout&) {
    throw failed(wire::FailKind::Handshake, "the TV did not take our handshake within " + seconds(bounds::kHandshake));
  } catch (const wire::Error& e) {
    // Closed or reset under our CNXN.
    trace::note("server", serial + ": " + e.what());
    // A null result makes connect try again on a fresh socket.
    return nullptr;
  }
  try {
    // A lock-state broadcast may come first: the banner that follows says the state anyway.
    do reply = wire::readPacket(s, wire::kHostMaxPayload, deadline);
    while (reply && reply->command == wire::kStat);
  } catch (const wire::Timeout&) {
    throw failed(wire::FailKind::Handshake, "no handshake reply within " + seconds(bounds::kHandshake));
  } catch (const wire::Error& e) {
    throw failed(wire::FailKind::Handshake, std::string("handshake failed: ") + e.what());
  }
  // A clean end before any reply counts as a close before the handshake, so connect retries.
  if (!reply) return nullptr;
  trace::bytes("server", packetLine("<-", serial, reply->command, reply->arg0, reply->arg1), reply->payload);
  // answerAuth either returns the packet that ends the AUTH exchange or throws. The CNXN check
  // below therefore covers both paths.
  if (reply->command == wire::kAuth) reply = answerAuth(s, serial, std::move(*reply), prompt);
  if (reply->command != wire::kCnxn)
    throw failed(wire::FailKind::Handshake, "handshake answered with " + wire::commandName(reply->command));
  // arg1 of the TV's CNXN is its packet limit, and it becomes tvLimit in the constructor.
  if (reply->arg1 < wire::kMinMaxPayload)
    throw failed(wire::FailKind::Handshake,
                 "the TV's packet limit of " + std::to_string(reply->arg1) + " bytes is too small");
  wire::DeviceBanner banner;
  try {
    banner = wire::parseDeviceBanner(reply->payload);
  } catch (const wire::Error& e) {
    throw failed(wire::FailKind::Handshake, e.what());
  }
  // A silent shell is bounded by its limit alone: keep-alive notices a TV that went away meanwhile.
  plat::keepAlive(s, bounds::kKeepAliveIdle, bounds::kKeepAliveInterval, bounds::kKeepAliveProbes);
  return std::unique_ptr<Device>(new Device(std::move(s), target, std::move(banner), reply->arg1));
}

void Device::fail(const std::string& detail) const { throw wire::Failed({wire::FailKind::Device, serial_, detail}); }

// lost_ is set before the throw so that linkLost sees it once the Failed propagates.
void Device::lose(const std::string& detail) {
  lost_ = true;
  fail(detail);
}

// A write timeout means the TV stalled, which is a plain fail. Any other Error means the link
// ended, so it goes to lose.
void Device::write(const char* data, std::size_t size, std::string_view traceLine, std::string_view payload) {
  if (trace::enabled()) trace::bytes("server", traceLine, payload);
  std::string why;
  try {
    sock_.writeAll(data, size, wire::after(bounds::kPacketRest));
    return;
  } catch (const wire::Timeout&) {
    fail("the TV took no data for " + seconds(bounds::kPacketRest));
  } catch (const wire::Error& e) {
    why = e.what();
  }
  lose(why);
}

void Device::send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::string_view data) {
  // One write, so that the TV reads the packet in one go.
  std::string packet = wire::encodeHeader(command, arg0, arg1, data);
  packet.append(data);
  // The trace line is built only when tracing is on.
  write(packet.data(), packet.size(), trace::enabled() ? packetLine("->", serial_, command, arg0, arg1) : "", data);
}

// Precondition: packet has kHeaderSize bytes of room at its front, followed by payload bytes; the
// header is copied into that room.
void Device::sendWrte(StreamIds ids, std::vector<char>& packet, std::size_t payload, std::uint32_t check) {
  std::string header = wire::encodeHeader(wire::kWrte, ids.local, ids.remote, std::uint32_t(payload), check);
  std::memcpy(packet.data(), header.data(), header.size());
  // Header and payload in one write: one segment on the wire and one system call.
  write(packet.data(), wire::kHeaderSize + payload,
        trace::enabled() ? packetLine("->", serial_, wire::kWrte, ids.local, ids.remote) : "",
        std::string_view(packet.data() + wire::kHeaderSize, payload));
}

wire::Packet Device::readPacket() {
  // One deadline covers the header and the payload together.
  const auto due = wire::after(bounds::kPacketRest);
  // An end or an OS error is the link's; a stall or malformed bytes are the TV's fault.
  auto receive = [&](void* buf, std::size_t len) {
    std::string why;
    try {
      // readExactly returns false at an end before the first byte. An end part-way through throws
      // Error instead, and both cases reach lose.
      if (wire::readExactly(sock_, buf, len, due)) return;
      why = "the TV closed the connection";
    } catch (const wire::Timeout&) {
      fail("the rest of a packet did not come within " + seconds(bounds::kPacketRest));
    } catch (const wire::Error& e) {
      why = e.what();
    }
    lose(why);
  };
  unsigned char header[wire::kHeaderSize];
  receive(header, sizeof header);
  wire::PacketHeader h{};
  try {
    // decodeHeader rejects lengths over receiveLimit_, which bounds the payload buffer allocated
    // below.
    h = wire::decodeHeader(header, receiveLimit_);
  } catch (const wire::Error& e) {
    fail(e.what());
  }
  wire::Packet p{h.command, h.arg0, h.arg1, std::string(h.length, '\0')};
  if (h.length != 0) receive(p.payload.data(), h.length);
  try {
    wire::checkPayload(h, p.payload);
  } catch (const wire::Error& e) {
    fail(e.what());
  }
  if (trace::enabled()) trace::bytes("server", packetLine("<-", serial_, p.command, p.arg0, p.arg1), p.payload);
  // The handshake is already done, so a CNXN or AUTH now is a protocol fault, not a lost link.
  if (p.command == wire::kCnxn || p.command == wire::kAuth)
    fail("unexpected " + wire::commandName(p.command) + " from the TV after the handshake");
  return p;
}

Device::Arrival Device::next(std::uint32_t local, wire::Deadline until, plat::Socket* client) {
  while (true) {
    // client may be null. A negative result means until passed, 1 means the client socket, and any
    // other result means the TV.
    plat::Socket* watch[2] = {&sock_, client};
    int ready;
    try {
      ready = plat::waitAnyReadable(watch, 2, until);
    } catch (const wire::Error& e) {
      fail(e.what());
    }
    if (ready < 0) return {};
    if (ready == 1) return {Arrival::What::Client, {}};
    // readPacket runs on its own kPacketRest deadline, not on until.
    wire::Packet p = readPacket();
    if (p.command == wire::kStat) {
      // arg0 of 1 means locked and any other value means unlocked. The loop then waits again with
      // the same until.
      locked_ = p.arg0 == 1;
      continue;
    }
    // A late packet of an ended stream, or one for an id we never opened.
    if (p.arg1 != local) continue;
    return {Arrival::What::Packet, std::move(p)};
  }
}

bool Device::alive() {
  // A link already lost is not touched again.
  if (lost_) return false;
  try {
    // Id 0 is never ours: everything is taken in and passed over.
    while (next(0, wire::Clock::now()).what != Arrival::What::Timeout) {
    }
    return true;
  } catch (const wire::Failed& e) {
    trace::note("server", serial_ + " dropped: " + e.what());
    return false;
  }
}

std::optional<StreamIds> Device::open(const std::string& service, wire::Deadline end) {
  // Ids start at 1 and only grow, so id 0, which alive relies on, is never handed out.
  const std::uint32_t local = nextId_++;
  std::string payload = service;
  // The service name goes out with a trailing NUL.
  payload.push_back('\0');
  send(wire::kOpen, local, 0, payload);
  auto until = std::min(wire::after(bounds::kOpenReply), end);
  Arrival a = next(local, until);
  if (a.what == Arrival::What::Timeout) fail("no answer to opening the service within " + seconds(bounds::kOpenReply));
  // On OKAY, arg0 is the TV's id for the stream. An OKAY with arg0 of 0 falls through to fail,
  // while CLSE means the TV refused the service.
  if (a.packet.command == wire::kOkay && a.packet.arg0 != 0) return StreamIds{local, a.packet.arg0};
  if (a.packet.command == wire::kClse) return std::nullopt;
  fail("opening a service answered with " + wire::commandName(a.packet.command));
}

}  // namespace bridge
