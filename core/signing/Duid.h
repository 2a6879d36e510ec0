// A TV's DUID as `getduid` prints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::signing {

// The first non-empty line, trimmed of spaces, tabs and CR, when it is 10 to 64 ASCII letters
// and digits; nullopt otherwise (a slow TV answers empty or cut short now and then).
std::optional<std::string> ParseDuid(std::string_view getduidOutput);

}  // namespace velmora::signing
