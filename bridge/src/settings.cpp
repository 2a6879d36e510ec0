/*
 * Reads the server's settings from environment variables, falling back to the defaults in wire and
 * bounds when a variable is unset or empty, and throws UsageError for a value that does not parse
 * or is zero.
 */
#include "settings.h"

#include <string>

#include "bounds.h"
#include "codec.h"
#include "platform.h"
#include "text_error.h"

namespace bridge {

std::uint16_t serverPort() {
  std::string v = plat::getEnv("IU_SERVER_PORT");
  if (v.empty()) return wire::kServerPort;
  auto port = wire::parseDecimal(v, 65535);
  if (!port || *port == 0) throw UsageError("IU_SERVER_PORT is not a port number: '" + v + "'");
  return std::uint16_t(*port);
}

std::chrono::milliseconds commandLimit(std::uint64_t pushBytes) {
  std::chrono::milliseconds base = bounds::kCommandLimit;
  std::string v = plat::getEnv("IU_COMMAND_LIMIT");
  if (!v.empty()) {
    // More than an hour is no limit.
    auto limit = wire::parseDecimal(v, 3600);
    if (!limit || *limit == 0) throw UsageError("IU_COMMAND_LIMIT is not 1 to 3600 seconds: '" + v + "'");
    base = std::chrono::seconds(*limit);
  }
  // The push allowance is whole seconds by integer division, so fewer than bounds::kSlowestPush
  // bytes add nothing; IU_COMMAND_LIMIT=120 gives 120 s plus that allowance.
  return base + std::chrono::seconds(pushBytes / bounds::kSlowestPush);
}

std::chrono::milliseconds allowWait() {
  std::string v = plat::getEnv("IU_ALLOW_WAIT");
  if (v.empty()) return bounds::kAllowWait;
  auto wait = wire::parseDecimal(v, 60);
  if (!wait || *wait == 0) throw UsageError("IU_ALLOW_WAIT is not 1 to 60 seconds: '" + v + "'");
  return std::chrono::seconds(*wait);
}

// Truncates to whole seconds: 1999 ms reads "1 s".
std::string seconds(std::chrono::milliseconds d) { return std::to_string(d.count() / 1000) + " s"; }

}  // namespace bridge
