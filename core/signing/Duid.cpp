/*
 * Takes a device id from command output: the first line that is not blank after trimming spaces,
 * tabs and CRs. It is accepted only when it has 10 to 64 ASCII letters or digits.
 */
#include "Duid.h"

#include <algorithm>

namespace velmora::signing {

std::optional<std::string> ParseDuid(std::string_view output) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    // Only that first line counts, and later lines are never tried. For example, "
    // AB12CD34EF\r\n" gives "AB12CD34EF", while "unknown device" fails on its space.
    if (line.size() < 10 || line.size() > 64 || !std::all_of(line.begin(), line.end(), alnum)) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

}  // namespace velmora::signing
