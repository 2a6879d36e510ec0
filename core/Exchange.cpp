/*
 * Talks HTTP with many hosts at once within one deadline. ExchangeAll starts a non-blocking
 * connect per exchange, then loops on sockets::Wait. A finished connect sends the request through
 * Connected, and readable data is parsed by Readable with ReadHttpResponse. Pending runs parallel
 * to the exchanges by index, and done drops an entry from later waits. Every socket is closed at
 * the end.
 */
#include "Exchange.h"

#include <chrono>

#include "Sockets.h"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// More than any well-framed answer may hold (headers and body are bounded on their own).
constexpr size_t kReadLimit = 128 * 1024;

struct Pending {
  sockets::Handle handle = sockets::kNone;
  std::string bytes;
  bool done = false;
};

sockets::Handle StartConnect(Ipv4 address, std::uint16_t port) {
  const sockets::Handle h = sockets::NewSocket();
  // BeginConnect succeeding means the connect is under way; a kNone from NewSocket is returned as
  // is, without Close.
  if (h == sockets::kNone || sockets::BeginConnect(h, address, port)) return h;
  sockets::Close(h);
  return sockets::kNone;
}

// Connected now: the request goes out; a host that failed to connect is done.
void Connected(HttpExchange& exchange, Pending& p, const sockets::Watch& watch) {
  if (watch.failed) {
    p.done = true;
    return;
  }
  exchange.connected = true;
  exchange.localAddress = sockets::LocalAddress(p.handle);
  p.done = !sockets::SendAll(p.handle, exchange.request);
}

// Bytes or the close arrived: the answer so far, read by its framing.
void Readable(HttpExchange& exchange, Pending& p) {
  char chunk[4096];
  const long got = sockets::Receive(p.handle, chunk, sizeof chunk);
  // No bytes yet: the buffer is not parsed again.
  if (got == sockets::kNothingYet) return;
  if (got > 0) p.bytes.append(chunk, static_cast<size_t>(got));
  // An error or close (got <= 0), or reaching kReadLimit, makes ReadHttpResponse judge the bytes
  // so far as final.
  const bool closed = got <= 0 || p.bytes.size() >= kReadLimit;
  exchange.response = ReadHttpResponse(p.bytes, closed);
  p.done = closed || exchange.response.state != HttpResponse::State::Incomplete;
}

// The exchanges not done yet, as watches; which[k] is the exchange of watches[k].
void CollectWatches(const std::vector<HttpExchange>& exchanges, const std::vector<Pending>& pending,
                    std::vector<sockets::Watch>& watches, std::vector<size_t>& which) {
  watches.clear();
  which.clear();
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].done) continue;
    watches.push_back({pending[i].handle, !exchanges[i].connected});
    which.push_back(i);
  }
}

}  // namespace

void ExchangeAll(std::vector<HttpExchange>& exchanges, std::uint16_t port, unsigned boundMs) {
  const sockets::Use use;
  if (!use.Ready()) return;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  std::vector<Pending> pending(exchanges.size());
  for (size_t i = 0; i < exchanges.size(); ++i) {
    // Only the first kMaxWatched exchanges get a socket; the rest start done and stay unconnected.
    if (i < sockets::kMaxWatched) pending[i].handle = StartConnect(exchanges[i].address, port);
    pending[i].done = pending[i].handle == sockets::kNone;
  }
  std::vector<sockets::Watch> watches;
  std::vector<size_t> which;
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    CollectWatches(exchanges, pending, watches, which);
    if (watches.empty()) break;
    // The +1 keeps a remaining fraction of a millisecond from becoming a zero wait: 0.4 ms left
    // truncates to 0, so 1 is waited.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (!sockets::Wait(watches, static_cast<unsigned>(left))) break;
    for (size_t k = 0; k < watches.size(); ++k) {
      if (!watches[k].ready) continue;
      if (watches[k].connecting)
        Connected(exchanges[which[k]], pending[which[k]], watches[k]);
      else
        Readable(exchanges[which[k]], pending[which[k]]);
    }
  }
  // Done entries still hold their handles, so every started socket is closed only here.
  for (const Pending& p : pending)
    if (p.handle != sockets::kNone) sockets::Close(p.handle);
}

}  // namespace velmora
