/*
 * Appends timestamped records to the file IU_TRACE names and does nothing when it is unset; each
 * record starts with epoch seconds and milliseconds, the process id and the caller's name, and one
 * lock lets this process's threads append one record at a time.
 */
#include "trace.h"

#include <chrono>

#include "codec.h"
#include "platform.h"
#include "threads.h"

namespace trace {

namespace {

constexpr std::size_t kDumpLimit = 256;

const std::string& traceFile() {
  // Read once, on first use; later changes to the environment are not seen.
  static const std::string path = plat::getEnv("IU_TRACE");
  return path;
}

std::string stamp(std::string_view who) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::string text = std::to_string(ms / 1000);
  text += '.';
  // Pads milliseconds to three digits: 7 ms gives "1007", then "007".
  text += std::to_string(1000 + ms % 1000).substr(1);
  text += " [" + std::to_string(plat::processId()) + "] ";
  text += who;
  text += ": ";
  return text;
}

plat::Mutex writing;

void write(const std::string& text) {
  plat::Lock lock(writing);
  plat::appendToFile(traceFile(), text);
}

}  // namespace

bool enabled() { return !traceFile().empty(); }

std::string hexDump(std::string_view data, std::size_t limit) {
  std::string out;
  std::size_t n = data.size() < limit ? data.size() : limit;
  for (std::size_t off = 0; off < n; off += 16) {
    std::string hex = "  ", text;
    hex += wire::hexDigits(off, 4);
    hex += ' ';
    for (std::size_t i = off; i < off + 16; ++i) {
      if (i < n) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        hex += ' ';
        hex += wire::hexDigits(c, 2);
        text.push_back(c >= 0x20 && c < 0x7f ? char(c) : '.');
      } else {
        // A short last row is padded so its text column lines up.
        hex += "   ";
      }
    }
    out += hex + "  " + text + "\n";
  }
  // With 300 bytes and a limit of 256, sixteen rows are printed, then "... 44 more bytes".
  if (n < data.size()) out += "  ... " + std::to_string(data.size() - n) + " more bytes\n";
  return out;
}

void bytes(std::string_view who, std::string_view what, std::string_view data) {
  if (!enabled()) return;
  write(stamp(who) + std::string(what) + " (" + std::to_string(data.size()) + " bytes)\n" + hexDump(data, kDumpLimit));
}

void note(std::string_view who, std::string_view what) {
  if (!enabled()) return;
  write(stamp(who) + std::string(what) + "\n");
}

}  // namespace trace
