// What our server sends our client once a service is open: the TV's stream in frames, and for
// a push the result records inside them. Pure byte work, shared by both sides and the fuzz
// targets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "codec.h"
#include "failure.h"

namespace wire {

std::string frameHeader(std::uint32_t tag, std::uint32_t length);
std::string failFrame(const Failure& f);

// The TV's stream as the server relays it: DATA frames until DONE, or FAIL with a failure. An
// empty DATA frame only says that the server still waits on the TV.
class FrameReader : public ByteStream {
 public:
  // gap: the longest wait for the server's next frame, or the next bytes of one; none if not
  // given.
  explicit FrameReader(ByteStream& s, std::optional<std::chrono::milliseconds> gap = {});
  // 0 once DONE came. Throws Failed for a FAIL frame, Error for anything malformed, Timeout when
  // the deadline or the gap's end passes (gapEnd() tells which).
  std::size_t readSome(void* buf, std::size_t len, Deadline deadline) override;
  void writeAll(const void* buf, std::size_t len, Deadline deadline) override;
  Deadline gapEnd() const { return gapEnd_; }

 private:
  void restartGap();

  ByteStream& s_;
  const std::optional<std::chrono::milliseconds> gap_;
  Deadline gapEnd_;
  std::uint32_t left_ = 0;
  bool done_ = false;
};

// A push's records inside the DATA frames: progress (bytes sent since the last one) about every
// second, then done or failed.
struct PushEvent {
  enum class Kind { Progress, Done, Failed };
  Kind kind = Kind::Progress;
  std::uint32_t bytes = 0;  // Progress
  Failure failure;          // Failed
};
std::string pushProgress(std::uint32_t bytes);
std::string pushDone();
std::string pushFailed(const Failure& f);
// The next record; throws Error when malformed or when the stream ends before one.
PushEvent readPushEvent(ByteStream& s, Deadline deadline);

}  // namespace wire
