// A strict JSON reader for the little JSON the sign-in meets: the code the browser hands back and
// the certificate service's error answers. The whole text must be one value; depth is bounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::signin {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  std::string text;              // String: decoded to UTF-8; Number: as written; Bool: "true" or "false"
  std::vector<JsonValue> items;  // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in order

  // The member of that name (the first, should a sender repeat one), or null.
  const JsonValue* Member(std::string_view name) const;
  // The member's text when it is a string, or null.
  const std::string* StringMember(std::string_view name) const;
};

// Nothing when the text is not exactly one JSON value (RFC 8259), nests deeper than 16 levels, or
// holds a string that is no valid UTF-8 once decoded.
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace velmora::signin
