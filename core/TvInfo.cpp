/*
 * Builds the GET request for the TV's /api/v2/ info service, frames its HTTP/1.x answer from the
 * bytes received so far, and turns a complete 200 answer into a TvInfo. ReadHttpResponse is meant
 * to be called again as bytes arrive. It reports Incomplete until the head and the body, framed by
 * chunking, Content-Length or the close, are all there, and Malformed past 16 KiB of head or 64
 * KiB of body. ParseTvInfo then runs DeviceJson, which keeps only string members of the top-level
 * device object.
 */
#include "TvInfo.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Utf8.h"

namespace velmora {

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 64 * 1024;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after a digit or hex check: for '0'..'9' it gives c - '0', and for letters it folds
// case with 0x20, so 'B' gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") + 1 - first);
}

// A strict reader of one JSON document (RFC 8259) that keeps the string members of the
// top-level "device" object; of a member given twice the last counts, as common parsers have
// it. Written for this one answer: a general JSON library costs the Windows installer more than
// 50 KB, a tenth of what the whole download may weigh.
class DeviceJson {
 public:
  // Reads text in place: it must outlive the reader.
  explicit DeviceJson(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Whether the text is one well-formed JSON value; fields holds "device" members then.
  bool Read() {
    // The top value starts at depth 0, so its members are at depth 1 and the device object's
    // members at depth 2.
    if (!Value(0, false)) return false;
    Space();
    return p_ == end_;
  }
  const std::string* Field(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [key, value] : fields_)
      if (key == name) found = &value;
    return found;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool Literal(const char* word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }
  bool Hex4(unsigned& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (!IsHex(*p_)) return false;
      value = value * 16 + static_cast<unsigned>(HexValue(*p_));
    }
    return true;
  }
  // \uXXXX, a surrogate pair as one character; a lone surrogate becomes U+FFFD.
  bool Escape(std::string& out) {
    unsigned code;
    if (!Hex4(code)) return false;
    if (code >= 0xD800 && code < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* at = p_;
      p_ += 2;
      unsigned low;
      if (!Hex4(low)) return false;
      if (low >= 0xDC00 && low < 0xE000)
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      else
        p_ = at;
    }
    AppendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
    return true;
  }
  bool String(std::string& out) {
    if (p_ == end_ || *p_++ != '"') return false;
    while (p_ < end_ && *p_ != '"') {
      unsigned char c = static_cast<unsigned char>(*p_++);
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (p_ == end_) return false;
      char e = *p_++;
      static const char kPlain[] = "\"\\/bfnrt";
      static const char kMeant[] = "\"\\/\b\f\n\r\t";
      // A NUL after the backslash is kept out of strchr, which would match the terminator. The
      // escape's index in kPlain picks its character in kMeant, so 'n' gives a newline.
      if (const char* at = e ? strchr(kPlain, e) : nullptr)
        out.push_back(kMeant[at - kPlain]);
      else if (e != 'u' || !Escape(out))
        return false;
    }
    return p_ < end_ && *p_++ == '"';
  }
  bool Number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    // JSON forbids leading zeros. After a lone 0, any further digit is left unread and fails the
    // caller's check for ',', '}', ']' or the end.
    if (p_ < end_ && *p_ == '0')
      ++p_;
    else if (!Digits())
      return false;
    if (p_ < end_ && *p_ == '.' && (++p_, !Digits())) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!Digits()) return false;
    }
    return p_ > start;
  }
  bool Digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }
  // inDevice: the value is a member of the top-level "device" object, kept under key if a string.
  bool Value(int depth, bool inDevice, const std::string* key = nullptr) {
    Space();
    // Checking depth > kMaxDepth bounds the recursion, so a value nested 65 levels below the top
    // fails instead of growing the stack.
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      // Only an object that is the "device" member of the top object collects fields. Objects
      // nested inside it are at depth 2 and collect nothing.
      case '{': return Object(depth, depth == 1 && key && *key == "device");
      case '[': return Array(depth);
      case '"': {
        std::string value;
        if (!String(value)) return false;
        if (inDevice) fields_.emplace_back(*key, std::move(value));
        return true;
      }
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }
  bool Object(int depth, bool isDevice) {
    ++p_;
    Space();
    // An empty object ends at once. Otherwise members are read until '}', and a trailing comma
    // fails because String then needs a quote.
    if (p_ < end_ && *p_ == '}') return ++p_, true;
    for (;;) {
      std::string key;
      Space();
      if (!String(key)) return false;
      Space();
      if (p_ == end_ || *p_++ != ':') return false;
      if (!Value(depth + 1, isDevice, &key)) return false;
      Space();
      if (p_ == end_) return false;
      if (*p_ == '}') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }
  bool Array(int depth) {
    ++p_;
    Space();
    if (p_ < end_ && *p_ == ']') return ++p_, true;
    for (;;) {
      if (!Value(depth + 1, false)) return false;
      Space();
      if (p_ == end_) return false;
      if (*p_ == ']') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  const char* p_;
  const char* end_;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A decimal or hexadecimal number of at most maxDigits digits, the whole text.
bool ParseCount(const std::string& text, int base, size_t maxDigits, size_t& value) {
  // maxDigits keeps the value from overflowing: 8 hex digits are at most 0xFFFFFFFF, and 9 decimal
  // digits stay below 10^9.
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    if (base == 10 ? !(c >= '0' && c <= '9') : !IsHex(c)) return false;
    value = value * static_cast<size_t>(base) + static_cast<size_t>(HexValue(c));
  }
  return true;
}

// The chunked body from `at` on. Chunk extensions are ignored; trailers are skipped.
HttpResponse::State ReadChunked(const std::string& bytes, size_t at, std::string& body) {
  using State = HttpResponse::State;
  for (;;) {
    size_t lineEnd = bytes.find("\r\n", at);
    // A size line not ended within 32 bytes is taken as Malformed rather than waited for.
    if (lineEnd == std::string::npos) return bytes.size() - at > 32 ? State::Malformed : State::Incomplete;
    // The size ends at ';' or at the line's end, whichever comes first, so "1a;ext" gives 26
    // bytes.
    std::string sizeText = Trim(bytes.substr(at, std::min(bytes.find(';', at), lineEnd) - at));
    size_t size;
    // The running body total is checked before appending, so a body over 64 KiB fails as soon as
    // the offending chunk size is read.
    if (!ParseCount(sizeText, 16, 8, size) || body.size() + size > kBodyLimit) return State::Malformed;
    at = lineEnd + 2;
    if (size == 0) {
      // Trailer lines up to an empty one.
      for (;;) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return bytes.size() - at > kHeaderLimit ? State::Malformed : State::Incomplete;
        if (end == at) return State::Complete;
        at = end + 2;
      }
    }
    // The chunk's data and its closing CRLF must all have arrived. Each call starts from the
    // body's start with an empty body, so a partial chunk is simply waited for.
    if (bytes.size() < at + size + 2) return State::Incomplete;
    if (bytes.compare(at + size, 2, "\r\n") != 0) return State::Malformed;
    body.append(bytes, at, size);
    at += size + 2;
  }
}

}  // namespace

std::string TvInfoHttpRequest(Ipv4 address, std::uint16_t port) {
  return "GET /api/v2/ HTTP/1.1\r\nHost: " + address.Text() + ":" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

HttpResponse ReadHttpResponse(const std::string& bytes, bool closed) {
  using State = HttpResponse::State;
  HttpResponse r;
  const size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    // Without the blank line ending the head, a closed peer or more than 16 KiB means the head
    // will never come.
    r.state = closed || bytes.size() > kHeaderLimit ? State::Malformed : State::Incomplete;
    return r;
  }
  r.state = State::Malformed;
  if (headEnd > kHeaderLimit) return r;
  // "HTTP/1.x DDD" then a blank and the reason, or the line's end.
  if (bytes.compare(0, 7, "HTTP/1.") != 0 || bytes.size() < 13 || (bytes[7] != '0' && bytes[7] != '1') ||
      bytes[8] != ' ')
    return r;
  size_t status;
  // "HTTP/1.1 200 OK" has the status at offsets 9 to 11 and a space at 12. A status line ending
  // right after the code, with '\r' at 12, is allowed too.
  if (!ParseCount(bytes.substr(9, 3), 10, 3, status) || (bytes[12] != ' ' && bytes[12] != '\r')) return r;
  r.status = static_cast<int>(status);

  bool chunked = false, counted = false;
  size_t length = 0;
  // Header lines start after the status line and stop at headEnd. A line without a colon, or with
  // an empty name, is Malformed.
  for (size_t line = bytes.find("\r\n") + 2; line < headEnd;) {
    size_t end = bytes.find("\r\n", line);
    std::string header = bytes.substr(line, end - line);
    line = end + 2;
    size_t colon = header.find(':');
    if (colon == std::string::npos || colon == 0) return r;
    std::string name = header.substr(0, colon), value = Trim(header.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
      // Only chunked is accepted as a transfer coding.
      if (!EqualsIgnoringCase(value, "chunked")) return r;
      chunked = true;
    } else if (EqualsIgnoringCase(name, "Content-Length")) {
      size_t n;
      // A repeated Content-Length must give the same number, and it may have 9 digits at most.
      if (!ParseCount(value, 10, 9, n) || (counted && n != length)) return r;
      counted = true;
      length = n;
    }
  }
  const size_t bodyStart = headEnd + 4;
  // Chunked framing wins over Content-Length when both are given.
  if (chunked) {
    r.state = ReadChunked(bytes, bodyStart, r.body);
  } else if (counted) {
    if (length > kBodyLimit) return r;
    if (bytes.size() - bodyStart < length) {
      r.state = State::Incomplete;
    } else {
      r.body = bytes.substr(bodyStart, length);
      r.state = State::Complete;
    }
  } else {
    r.body = bytes.substr(bodyStart);
    // Without framing, the body is whatever came until the close.
    r.state = r.body.size() > kBodyLimit ? State::Malformed : closed ? State::Complete : State::Incomplete;
  }
  // A peer that closed before the framed body ended leaves a Malformed answer. Only a Complete
  // answer keeps its body.
  if (r.state == State::Incomplete && closed) r.state = State::Malformed;
  if (r.state != State::Complete) r.body.clear();
  return r;
}

TvInfo ParseTvInfo(const HttpResponse& response) {
  TvInfo info;
  info.kind = TvInfo::Kind::Unknown;
  if (response.state != HttpResponse::State::Complete || response.status != 200) return info;
  DeviceJson json(response.body);
  if (!json.Read()) return info;
  const std::string* mode = json.Field("developerMode");
  const std::string* ip = json.Field("developerIP");
  const std::optional<Ipv4> hostPc = ip ? Ipv4::Parse(*ip) : std::nullopt;
  // developerMode must be exactly "0" or "1" and developerIP must parse, else the answer stays
  // Unknown. Model and name are optional.
  if (!mode || !hostPc || (*mode != "0" && *mode != "1")) return info;
  info.kind = TvInfo::Kind::Answered;
  info.developerMode = *mode == "1";
  info.developerIp = *hostPc;
  if (const std::string* model = json.Field("modelName")) info.model = *model;
  if (const std::string* name = json.Field("name")) info.name = *name;
  return info;
}

}  // namespace velmora
