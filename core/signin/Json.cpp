/*
 * Parses JSON text with a recursive-descent Reader that walks one string_view with a single
 * cursor, at_, which every helper moves past what it consumed. Value picks Object, Array, String,
 * Word or Number from the first non-space character, and containers call Value again one level
 * deeper. Any false return abandons the whole parse, and ParseJson then drops the partly filled
 * JsonValue. Whole also requires that only whitespace follows the value. Lookups on the result
 * scan members in order.
 */
#include "Json.h"

#include "Utf8.h"

namespace velmora::signin {

namespace {

// The top value has depth 0 and each container adds one, and Value refuses depth 17: 17 nested
// empty arrays parse, but 18 do not.
constexpr int kMaxDepth = 16;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Whole(JsonValue& value) {
    if (!Value(value, 0)) return false;
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  // Anything not matched by a case goes to Number, so input such as "+1" or "x" fails there for
  // want of a digit.
  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return Object(value, depth);
      case '[': return Array(value, depth);
      case '"': value.type = JsonValue::Type::String; return String(value.text);
      case 't': return Word("true", JsonValue::Type::Bool, value);
      case 'f': return Word("false", JsonValue::Type::Bool, value);
      case 'n': return Word("null", JsonValue::Type::Null, value);
      default: return Number(value);
    }
  }

  bool Object(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Object;
    ++at_;
    SkipSpace();
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::string name;
      // The quote is checked here because String skips its first character without looking at it.
      if (at_ >= text_.size() || text_[at_] != '"' || !String(name)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      // Repeated names are all kept in order, and Member returns the first of them.
      value.members.emplace_back(std::move(name), std::move(member));
      SkipSpace();
    } while (Take(','));
    // A trailing comma such as {"a":1,} fails, because after a comma the loop demands a quoted
    // name.
    return Take('}');
  }

  bool Array(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Array;
    ++at_;
    SkipSpace();
    if (Take(']')) return true;
    do {
      JsonValue item;
      if (!Value(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      SkipSpace();
    } while (Take(','));
    // A trailing comma such as [1,] fails, because Value then meets ']' and Number finds no digit.
    return Take(']');
  }

  bool Word(std::string_view word, JsonValue::Type type, JsonValue& value) {
    // substr clamps at the end of the text, so a truncated "tru" compares unequal and fails.
    // "trueX" passes here, but the caller then fails on the X.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    value.type = type;
    // Null leaves text empty.
    if (type == JsonValue::Type::Bool) value.text = word;
    return true;
  }

  bool Number(JsonValue& value) {
    const size_t start = at_;
    Take('-');
    // A leading zero ends the integer part, so "01" consumes only "0", and "[01]" then fails at
    // the '1'.
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    // A fraction or exponent needs at least one digit, so "1." and "1e" fail, and ".5" fails
    // because no digit comes first.
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    value.type = JsonValue::Type::Number;
    // The number is kept as written and never converted, so precision is whatever the caller makes
    // of the text.
    value.text = text_.substr(start, at_ - start);
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool Hex4(unsigned& code) {
    // at_ never exceeds the text size, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= c - '0';
      else if (c >= 'a' && c <= 'f')
        code |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        code |= c - 'A' + 10;
      else
        return false;
    }
    return true;
  }

  bool String(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return ValidUtf8(out);
      // Raw control characters, newline included, must be escaped.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code;
          if (!Hex4(code)) return false;
          // A high surrogate must be followed by an escaped low one, and the pair is combined. For
          // example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
          }
          AppendUtf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  static bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
      // 11110xxx is 4. A continuation byte or a byte of F8 or above as a lead gives 0 and fails.
      const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      if (n == 0 || i + n > s.size()) return false;
      // 0x7F >> n keeps the lead byte's payload bits: 5 bits for n=2, 4 for n=3 and 3 for n=4.
      unsigned code = n == 1 ? c : c & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return false;
        code = (code << 6) | (t & 0x3F);
      }
      static constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      // Overlong forms fail: C0 80 decodes to 0, which is below kLeast[2] = 0x80. Surrogate code
      // points and anything above U+10FFFF also fail.
      if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
      i += n;
    }
    return true;
  }

  void SkipSpace() {
    // Only the four JSON whitespace characters are skipped.
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// Linear scan that returns the first matching name.
const JsonValue* JsonValue::Member(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

const std::string* JsonValue::StringMember(std::string_view name) const {
  const JsonValue* value = Member(name);
  // Returns null both when the member is absent and when it is not a string, for example a number
  // 5.
  return value && value->type == Type::String ? &value->text : nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  JsonValue value;
  if (!Reader(text).Whole(value)) return std::nullopt;
  return value;
}

}  // namespace velmora::signin
