#include "rsa_der.h"

#include <array>
#include <cstdint>

#include "base64.h"

namespace wire {

namespace {

constexpr std::uint8_t kSequence = 0x30, kInteger = 0x02;
constexpr char kBegin[] = "-----BEGIN RSA PRIVATE KEY-----";
constexpr char kEnd[] = "-----END RSA PRIVATE KEY-----";

void putLength(std::string& out, std::size_t n) {
  if (n < 0x80) {
    out.push_back(char(n));
    return;
  }
  std::string bytes;
  for (; n != 0; n >>= 8) bytes.insert(bytes.begin(), char(n & 0xff));
  out.push_back(char(0x80 | bytes.size()));
  out += bytes;
}

void putInteger(std::string& out, std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  std::string content;
  // A set top bit would read as negative.
  if (magnitude.empty() || (std::uint8_t(magnitude.front()) & 0x80)) content.push_back('\0');
  content.append(magnitude);
  out.push_back(char(kInteger));
  putLength(out, content.size());
  out += content;
}

// Reads one tag and length off the front of der; the content's length, or nullopt.
std::optional<std::size_t> takeHeader(std::string_view& der, std::uint8_t tag) {
  if (der.size() < 2 || std::uint8_t(der[0]) != tag) return std::nullopt;
  std::size_t first = std::uint8_t(der[1]), n = first;
  der.remove_prefix(2);
  if (first & 0x80) {
    std::size_t bytes = first & 0x7f;
    if (bytes == 0 || bytes > 2 || der.size() < bytes || der[0] == '\0') return std::nullopt;
    n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n = n << 8 | std::uint8_t(der[i]);
    der.remove_prefix(bytes);
    if (n < 0x80) return std::nullopt;  // DER takes the short form there
  }
  if (n > der.size()) return std::nullopt;
  return n;
}

// One non-negative INTEGER in minimal form, as a magnitude.
std::optional<std::string> takeInteger(std::string_view& der) {
  auto n = takeHeader(der, kInteger);
  if (!n || *n == 0) return std::nullopt;
  std::string_view v = der.substr(0, *n);
  der.remove_prefix(*n);
  if (std::uint8_t(v[0]) & 0x80) return std::nullopt;
  if (v.size() > 1 && v[0] == '\0' && !(std::uint8_t(v[1]) & 0x80)) return std::nullopt;
  while (!v.empty() && v.front() == '\0') v.remove_prefix(1);
  return std::string(v);
}

}  // namespace

std::string encodeRsaPrivateKey(const RsaPrivateKey& k) {
  std::string body;
  putInteger(body, {});  // version 0: two primes
  for (const std::string* part : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv}) putInteger(body, *part);
  std::string der(1, char(kSequence));
  putLength(der, body.size());
  return der + body;
}

std::optional<RsaPrivateKey> decodeRsaPrivateKey(std::string_view der) {
  auto n = takeHeader(der, kSequence);
  if (!n || *n != der.size()) return std::nullopt;
  auto version = takeInteger(der);
  if (!version || !version->empty()) return std::nullopt;
  RsaPrivateKey k;
  for (std::string* part : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv}) {
    auto v = takeInteger(der);
    if (!v || v->empty()) return std::nullopt;
    *part = std::move(*v);
  }
  if (!der.empty()) return std::nullopt;
  return k;
}

std::string pemRsaPrivateKey(std::string_view der) {
  std::string text = base64(der), out = std::string(kBegin) + "\n";
  for (std::size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n";
  return out + kEnd + "\n";
}

std::optional<std::string> unpemRsaPrivateKey(std::string_view text) {
  auto begin = text.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  text.remove_prefix(begin + sizeof kBegin - 1);
  auto end = text.find(kEnd);
  if (end == std::string_view::npos) return std::nullopt;
  std::string body;
  for (char c : text.substr(0, end))
    if (c != '\n' && c != '\r') body.push_back(c);
  return unbase64(body);
}

}  // namespace wire
