// What the environment sets, read the same way by the client and the server it starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bridge {

// Port of the background server: IU_SERVER_PORT, else 26099. Throws UsageError
// for a value that is not a port number.
std::uint16_t serverPort();

// How long one command may run on the TV (see bounds.h): IU_COMMAND_LIMIT seconds (1 to 3600)
// in place of the base when set, plus pushBytes at the slowest push rate. Read by the server
// (when it starts: a client follows the limit of the server it finds). Throws
// UsageError for a value out of range.
std::chrono::milliseconds commandLimit(std::uint64_t pushBytes = 0);

// How long the server waits for a TV's user to allow this PC: IU_ALLOW_WAIT seconds (1 to 60,
// for tests) when set, else bounds::kAllowWait. Throws UsageError out of range.
std::chrono::milliseconds allowWait();

// "N s", as limits are named in messages.
std::string seconds(std::chrono::milliseconds d);

}  // namespace bridge
