// What a host on the network sends is shown on the user's terminal only as printable text.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// text with every control character (C0, DEL, C1), every character that reorders or hides text
// (bidirectional overrides and isolates) and every byte that is not UTF-8 replaced by '?'.
std::string Printable(std::string_view text);

}  // namespace cli
