/*
 * Builds and reads what the server sends the client. A failure travels as text of the form "kind
 * tv detail", with "-" for no TV, cut to kRequestMax; decodeFailure turns that text back into a
 * Failure, or into Local carrying the whole text. FrameReader turns DATA frames back into a plain
 * ByteStream until DONE, and throws on FAIL. Push records reuse sync headers for progress, done
 * and failure.
 */
#include "frames.h"

#include <algorithm>

#include "wire.h"

namespace wire {

namespace {

const char* kindWord(FailKind k) {
  switch (k) {
    case FailKind::NoTarget: return "no-target";
    case FailKind::ManyTargets: return "many-targets";
    case FailKind::Unreachable: return "unreachable";
    case FailKind::Handshake: return "handshake";
    case FailKind::Refused: return "refused";
    case FailKind::WriteFailed: return "write-failed";
    case FailKind::Device: return "device";
    // Local, and any value not listed, map to "local".
    case FailKind::Local: break;
  }
  return "local";
}

std::string describe(const Failure& f) { return f.tv.empty() ? f.detail : f.tv + ": " + f.detail; }

}  // namespace

Failed::Failed(Failure f) : Error(describe(f)), failure_(std::move(f)) {}

std::string encodeFailure(const Failure& f) {
  std::string text = kindWord(f.kind);
  text += ' ';
  text += f.tv.empty() ? "-" : f.tv;
  text += ' ';
  // The detail is cut so that the whole text fits within kRequestMax, and min keeps the
  // subtraction from going below zero. For example, with a limit of 100 and a 20-byte prefix, 80
  // bytes of detail remain.
  text.append(f.detail, 0, kRequestMax - std::min(text.size(), kRequestMax));
  return text;
}

Failure decodeFailure(std::string_view text) {
  // b is npos when the text holds fewer than two spaces.
  std::size_t a = text.find(' '), b = a == std::string_view::npos ? a : text.find(' ', a + 1);
  if (b != std::string_view::npos) {
    std::string_view word = text.substr(0, a), tv = text.substr(a + 1, b - a - 1);
    for (auto k : {FailKind::NoTarget, FailKind::ManyTargets, FailKind::Unreachable, FailKind::Handshake,
                   FailKind::Refused, FailKind::WriteFailed, FailKind::Device, FailKind::Local})
      if (word == kindWord(k) && !tv.empty())
        return {k, tv == "-" ? std::string() : std::string(tv), std::string(text.substr(b + 1))};
  }
  return {FailKind::Local, {}, std::string(text)};
}

std::string frameHeader(std::uint32_t tag, std::uint32_t length) { return syncHeader(tag, length); }

std::string failFrame(const Failure& f) {
  std::string text = encodeFailure(f);
  return frameHeader(kFrameFail, std::uint32_t(text.size())) + text;
}

FrameReader::FrameReader(ByteStream& s, std::optional<std::chrono::milliseconds> gap) : s_(s), gap_(gap) {
  restartGap();
}

// With no gap, gapEnd_ is max, so only the caller's deadline bounds each wait.
void FrameReader::restartGap() { gapEnd_ = gap_ ? after(*gap_) : Deadline::max(); }

std::size_t FrameReader::readSome(void* buf, std::size_t len, Deadline deadline) {
  // An empty DATA frame leaves left_ at 0, so the loop goes on to read the next header.
  while (left_ == 0) {
    if (done_) return 0;
    unsigned char head[kFrameHeaderSize];
    if (!readExactly(s_, head, sizeof head, std::min(deadline, gapEnd_)))
      throw Error("the server ended the stream without a reason");
    // Each complete header starts the gap again.
    restartGap();
    std::uint32_t tag = le32(head), length = le32(head + 4);
    if (tag == kFrameData && length <= kHostMaxPayload) {
      left_ = length;
    } else if (tag == kFrameDone && length == 0) {
      done_ = true;
    } else if (tag == kFrameFail && length <= kRequestMax) {
      std::string why(length, '\0');
      // The FAIL text is read with the caller's deadline alone, not the gap.
      if (length != 0 && !readExactly(s_, why.data(), length, deadline))
        throw Error("the server ended the stream without a reason");
      throw Failed(decodeFailure(why));
    } else {
      throw Error("malformed frame from the server");
    }
  }
  // The read is capped at what is left of the current frame, so it never consumes the next frame's
  // header.
  std::size_t n = s_.readSome(buf, std::min<std::size_t>(len, left_), std::min(deadline, gapEnd_));
  if (n == 0) throw Error("the server closed the stream in the middle of a frame");
  restartGap();
  left_ -= std::uint32_t(n);
  return n;
}

void FrameReader::writeAll(const void* buf, std::size_t len, Deadline deadline) { s_.writeAll(buf, len, deadline); }

std::string pushProgress(std::uint32_t bytes) { return syncHeader(kSyncData, bytes); }
std::string pushDone() { return syncHeader(kSyncOkay, 0); }
std::string pushFailed(const Failure& f) { return syncRequest(kSyncFail, encodeFailure(f)); }

PushEvent readPushEvent(ByteStream& s, Deadline deadline) {
  unsigned char head[kSyncHeaderSize];
  if (!readExactly(s, head, sizeof head, deadline)) throw Error("the server ended the push without a result");
  std::uint32_t id = le32(head), value = le32(head + 4);
  if (id == kSyncData) return {PushEvent::Kind::Progress, value, {}};
  if (id == kSyncOkay && value == 0) return {PushEvent::Kind::Done, 0, {}};
  // Any other id, or a FAIL text longer than kRequestMax, is malformed.
  if (id != kSyncFail || value > kRequestMax) throw Error("malformed push result from the server");
  std::string why(value, '\0');
  if (value != 0 && !readExactly(s, why.data(), value, deadline))
    throw Error("the server ended the push without a result");
  return {PushEvent::Kind::Failed, 0, decodeFailure(why)};
}

}  // namespace wire
