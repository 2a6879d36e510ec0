/*
 * Waits on a loopback listener for the browser's callback. Wait loops until its limit passes,
 * keepWaiting says stop, a poll fails, or a request is judged Accepted or Malformed. Each round
 * polls the listener and up to 8 accepted connections and reads what arrived. It answers every
 * complete or malformed request before closing that connection.
 */
#include "CallbackListener.h"

#include <vector>

namespace velmora::signin {

namespace {

// A browser may open spare connections it never uses; a few at once, each for a while.
constexpr size_t kMaxConnections = 8;
constexpr auto kConnectionLimit = std::chrono::seconds(15);
constexpr int kPollMs = 100;
constexpr int kSendMs = 2000;

struct Connection {
  loopback::Socket socket;
  std::chrono::steady_clock::time_point deadline;
  std::string bytes;
};

}  // namespace

CallbackListener::~CallbackListener() {
  if (listener_ != loopback::kNoSocket) loopback::Close(listener_);
}

loopback::ListenResult CallbackListener::Open(std::uint16_t port) {
  loopback::ListenResult result = loopback::Listen(port);
  listener_ = result.socket;
  // listener_ takes the socket even when listening failed. The destructor closes it only if it is
  // not kNoSocket.
  return result;
}

CallbackOutcome CallbackListener::Wait(std::string_view state, int lang, std::chrono::milliseconds limit,
                                       const std::function<bool()>& keepWaiting) {
  CallbackOutcome outcome;
  std::vector<Connection> connections;
  const auto end = std::chrono::steady_clock::now() + limit;
  bool finished = false;
  while (!finished) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      outcome.kind = CallbackOutcome::Kind::TimedOut;
      break;
    }
    if (!keepWaiting()) {
      outcome.kind = CallbackOutcome::Kind::Cancelled;
      break;
    }
    std::vector<loopback::Socket> sockets{listener_};
    for (const Connection& c : connections) sockets.push_back(c.socket);
    std::vector<bool> readable;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    // Rounds last at most 100 ms, so keepWaiting and the deadlines are checked that often.
    if (!loopback::WaitReadable(sockets, static_cast<int>(std::min<long long>(left, kPollMs)), readable)) {
      outcome.error = "poll";
      break;
    }
    // readable[0] is the listener, and connection i is at readable[i + 1].
    if (readable[0]) {
      const loopback::Socket s = loopback::Accept(listener_);
      // Past 8 open connections, a new one is accepted and closed at once.
      if (s != loopback::kNoSocket && connections.size() < kMaxConnections) {
        connections.push_back({s, std::chrono::steady_clock::now() + kConnectionLimit, {}});
      } else if (s != loopback::kNoSocket) {
        loopback::Close(s);
      }
    }
    // Walking backwards lets erase remove connection i without shifting the ones still to visit. A
    // connection accepted this round has no entry in readable, and the size check at i + 1 skips
    // it.
    for (size_t i = connections.size(); !finished && i-- > 0;) {
      Connection& c = connections[i];
      bool done = std::chrono::steady_clock::now() >= c.deadline;
      if (i + 1 < readable.size() && readable[i + 1]) {
        const bool open = loopback::Receive(c.socket, c.bytes);
        // Receive appends to c.bytes, and the whole buffer is parsed again each time until a
        // request is complete.
        const CallbackRequest request = ReadCallbackRequest(c.bytes);
        if (request.state == CallbackRequest::State::Complete) {
          const CallbackVerdict verdict = JudgeCallback(request, state, lang);
          loopback::Send(c.socket, verdict.response, kSendMs);
          if (verdict.kind == CallbackVerdict::Kind::Accepted) {
            outcome.kind = CallbackOutcome::Kind::Accepted;
            outcome.account = verdict.account;
            finished = true;
          } else if (verdict.kind == CallbackVerdict::Kind::Malformed) {
            outcome.kind = CallbackOutcome::Kind::Malformed;
            finished = true;
          }
          // An Ignored request was answered too. Its connection closes while the wait goes on.
          done = true;
        } else if (request.state == CallbackRequest::State::Malformed) {
          loopback::Send(c.socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         kSendMs);
          done = true;
        } else if (!open) {
          done = true;
        }
      }
      if (done) {
        loopback::Close(c.socket);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // Connections still open when the wait ends are closed here. The listener stays open for the
  // destructor.
  for (const Connection& c : connections) loopback::Close(c.socket);
  return outcome;
}

}  // namespace velmora::signin
