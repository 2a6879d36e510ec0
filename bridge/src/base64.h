// Base64 (RFC 4648, with padding), as the public key a TV is sent is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wire {

std::string base64(std::string_view bytes);
// The inverse; nullopt for any character outside the alphabet, a wrong length or bad padding.
std::optional<std::string> unbase64(std::string_view text);

}  // namespace wire
