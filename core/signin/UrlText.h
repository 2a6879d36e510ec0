// Text in URLs and in HTML forms: percent-encoding both ways, and the fields of a query or an
// application/x-www-form-urlencoded body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::signin {

// Every byte but the unreserved letters, digits and -._~ as %XX (upper-case hex).
std::string PercentEncode(std::string_view text);

// %XX back to bytes; with plusIsSpace (forms) '+' is a space. Nothing for a '%' not followed by
// two hex digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// name=value pairs split at '&', each side decoded as a form's; nothing when one does not decode
// or has no '='. An empty text has no fields.
std::optional<std::vector<std::pair<std::string, std::string>>> FormFields(std::string_view text);

// Random bytes from the system's generator, as 2*bytes lower-case hex digits.
std::string RandomHex(size_t bytes);

}  // namespace velmora::signin
