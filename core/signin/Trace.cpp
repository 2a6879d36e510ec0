/*
 * Writes trace lines only while VELMORA_TRACE is set, non-empty and not "0"; the variable is read
 * on every call. Each line gets a prefix and a newline.
 */
#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::signin {

namespace {

const char* Target() {
  const char* value = std::getenv("VELMORA_TRACE");
  return value && *value && std::string_view(value) != "0" ? value : nullptr;
}

}  // namespace

bool Tracing() { return Target() != nullptr; }

void Trace(std::string_view text) {
  const char* target = Target();
  if (!target) return;
  std::string line = "velmora-trace: " + std::string(text);
  if (line.back() != '\n') line += '\n';
  if (std::string_view(target) == "1") {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  // Opened per line; a failed open drops it.
  if (std::FILE* file = std::fopen(target, "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace velmora::signin
