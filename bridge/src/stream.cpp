/*
 * Paces one stream through Device: step() waits for its next packet under the stall and limit
 * deadlines, acks each WRTE and answers CLSE, keeping the unacked and closed flags; pull() and
 * readSome() gather the TV's data into an inbox for byte reads, and send() and writeAll() put out
 * one WRTE at a time behind the TV's OKAY.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>

#include "bounds.h"
#include "failure.h"
#include "settings.h"
#include "wire.h"

namespace bridge {

namespace {

// Answers on a stream the server reads itself (sync) are a few bytes; a TV that sends more
// than this unread is not answering.
constexpr std::size_t kAnswerMax = 64 * 1024;

}  // namespace

Stream::Stream(Device& device, StreamIds ids, std::chrono::milliseconds limit, wire::Deadline end, std::string what,
               std::optional<std::chrono::milliseconds> stall)
    : device_(device), ids_(ids), limit_(limit), end_(end), what_(std::move(what)), stall_(stall) {
  // The stall timer starts with the stream, so the TV's first packet is already due within stall.
  restartStall();
}

void Stream::restartStall() { stallAt_ = stall_ ? wire::after(*stall_) : wire::Deadline::max(); }

Stream::Event Stream::step(plat::Socket* client, wire::Deadline tick) {
  const wire::Deadline due = std::min(stallAt_, end_);
  // The wait ends at the earliest of the stall deadline, the limit and the caller's tick.
  Device::Arrival a = device_.next(ids_.local, std::min(due, tick), client);
  if (a.what == Device::Arrival::What::Client) return Event::Client;
  if (a.what == Device::Arrival::What::Timeout) {
    // Which deadline it was, by the deadlines themselves: a wait may end a little early.
    if (tick < due) return Event::Tick;
    // The limit wins a tie with the stall; with no stall rule stallAt_ is Deadline::max, so any
    // timeout that is not a tick is the limit's.
    if (end_ <= stallAt_) {
      pastLimit_ = true;
      device_.fail("the " + what_ + " ran longer than its limit of " + seconds(limit_));
    }
    device_.fail("no data from the TV for " + seconds(*stall_));
  }
  // Any packet of this stream, an OKAY or a CLSE as well as data, restarts the stall timer.
  restartStall();
  packet_ = std::move(a.packet);
  switch (packet_.command) {
    case wire::kWrte:
      // Ack first: the TV holds its next output until then, and our own work overlaps.
      device_.send(wire::kOkay, ids_.local, ids_.remote, {});
      return Event::Data;
    case wire::kOkay: unacked_ = false; return Event::Acked;
    case wire::kClse:
      closed_ = true;
      device_.send(wire::kClse, ids_.local, ids_.remote, {});
      return Event::Closed;
  }
  device_.fail("unexpected " + wire::commandName(packet_.command) + " in a stream");
}

void Stream::pull() {
  if (step() != Event::Data) return;
  // Every unread byte counts against kAnswerMax; Acked and Closed only set their flags inside
  // step().
  if (inbox_.size() + payload().size() > kAnswerMax) device_.fail("the TV sent more than an answer");
  inbox_ += payload();
}

std::size_t Stream::readSome(void* buf, std::size_t len, wire::Deadline) {
  while (inbox_.empty() && !closed_) pull();
  std::size_t n = std::min(len, inbox_.size());
  std::memcpy(buf, inbox_.data(), n);
  inbox_.erase(0, n);
  return n;
}

bool Stream::send(std::vector<char>& packet, std::size_t payload, std::uint32_t check) {
  while (unacked_ && inbox_.empty() && !closed_) pull();
  // Data or a CLSE that came while we waited for the ack means the TV is not waiting for this
  // packet, so nothing is sent.
  if (!inbox_.empty() || closed_) return false;
  device_.sendWrte(ids_, packet, payload, check);
  unacked_ = true;
  return true;
}

void Stream::writeAll(const void* buf, std::size_t len, wire::Deadline) {
  std::vector<char> packet(wire::kHeaderSize + len);
  std::memcpy(packet.data() + wire::kHeaderSize, buf, len);
  // The checksum covers only the payload behind the header room.
  if (!send(packet, len, wire::payloadSum(std::string_view(packet.data() + wire::kHeaderSize, len))))
    device_.fail(closed_ ? "the TV closed the stream" : "the TV answered before it was asked");
}

bool Stream::close() {
  if (closed_) return true;
  try {
    device_.send(wire::kClse, ids_.local, ids_.remote, {});
    auto until = wire::after(bounds::kCloseReply);
    while (true) {
      Device::Arrival a = device_.next(ids_.local, until);
      if (a.what == Device::Arrival::What::Timeout) return false;
      if (a.packet.command == wire::kClse) return closed_ = true;
      // The TV's data is acked so it can go on to its CLSE; anything else is passed over.
      if (a.packet.command == wire::kWrte) device_.send(wire::kOkay, ids_.local, ids_.remote, {});
    }
  } catch (const wire::Failed&) {
    // A link that breaks while closing counts as an unconfirmed close instead of throwing out of
    // close().
    return false;
  }
}

}  // namespace bridge
