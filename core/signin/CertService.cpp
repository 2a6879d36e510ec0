/*
 * Builds the certificate service's multipart form for an author or a distributor, posts it, and
 * turns the raw HTTPS answer into a ServiceAnswer. RequestCertificate runs the steps in order:
 * CertificateForm, BuildMultipart, CertificateUrl, Post, then ReadServiceAnswer, tracing the
 * request and the answer when tracing is on. ReadServiceAnswer checks the transport outcome first,
 * then the HTTP status. Only for a 200 does it pull DER certificates out of the body's PEM blocks,
 * using the local base64 decoder.
 */
#include "CertService.h"

#include <cstring>
#include <optional>

#include "Json.h"
#include "Trace.h"

namespace velmora::signin {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
// The standard base64 alphabet: a character's index in it is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes one line per part: its name, its file name if it has one, and its value. Only
// access_token is replaced by its length, so user_id and the CSR text appear as sent.
std::string TraceForm(const std::vector<FormPart>& parts) {
  std::string text;
  for (const FormPart& part : parts) {
    text += "  " + part.name;
    if (!part.filename.empty()) text += " (file " + part.filename + ")";
    // The token is the account's key for an hour: never shown.
    text += part.name == "access_token" ? ": (" + std::to_string(part.value.size()) + " characters, not shown)\n"
                                        : ": " + part.value + "\n";
  }
  return text;
}

// The base64 of a PEM block; line breaks and spaces between the characters are skipped.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  unsigned bits = 0, count = 0, padding = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const char* at = std::strchr(kAlphabet, c);
    // strchr also matches the terminating NUL, so a '\0' in the text has to be rejected
    // explicitly. Any character after an '=' is rejected too, so padding can only end the text.
    if (!at || c == '\0' || padding) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(at - kAlphabet);
    // Every four characters carry 24 bits, which go out as three bytes. Each cast keeps the low 8
    // bits of its shift.
    if (++count % 4 == 0) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
    }
  }
  const unsigned tail = count % 4;
  // Leftover characters must be brought up to four by '='. A tail of 1 is never valid, missing or
  // extra padding fails, and a full last group takes none. Example: "TWE=" leaves tail 3 and
  // padding 1, so 18 bits remain, and bits >> 10 and bits >> 2 are its two bytes.
  if (tail == 1 || (tail != 0 && tail + padding != 4) || (tail == 0 && padding != 0)) return std::nullopt;
  if (tail == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (tail == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

}  // namespace

std::vector<FormPart> CertificateForm(CertificateRole role, const SignInAccount& account, const std::string& csrPem) {
  std::vector<FormPart> parts{
      {"access_token", account.accessToken, {}}, {"user_id", account.userId, {}}, {"platform", "VD", {}}};
  if (role == CertificateRole::Distributor) {
    parts.push_back({"privilege_level", "Partner", {}});
    parts.push_back({"developer_type", "Individual", {}});
  }
  parts.push_back({"csr", csrPem, role == CertificateRole::Author ? "author.csr" : "distributor.csr"});
  return parts;
}

std::string CertificateUrl(const std::string& base, CertificateRole role) {
  return base + (role == CertificateRole::Author ? "/apis/v3/authors" : "/apis/v3/distributors");
}

ServiceAnswer ReadServiceAnswer(const HttpsAnswer& transport) {
  ServiceAnswer answer;
  answer.transport = transport;
  if (transport.failure != HttpsAnswer::Failure::None) {
    answer.kind = ServiceAnswer::Kind::Unreachable;
    return answer;
  }
  if (transport.status != 200) {
    answer.kind = ServiceAnswer::Kind::Refused;
    answer.error.status = transport.status;
    // A missing or unparsable JSON body still yields Refused, with only the status filled in.
    const auto json = ParseJson(transport.body);
    const JsonValue* error = json ? json->Member("error") : nullptr;
    if (error && error->type == JsonValue::Type::Object) {
      for (auto [field, name] : {std::pair{&answer.error.name, "name"},
                                 {&answer.error.code, "code"},
                                 {&answer.error.description, "description"}}) {
        const JsonValue* value = error->Member(name);
        // Strings and numbers are both copied as their text. Any other type leaves the field
        // empty.
        if (value && (value->type == JsonValue::Type::String || value->type == JsonValue::Type::Number)) {
          *field = value->text;
        }
      }
    }
    return answer;
  }
  const std::string& body = transport.body;
  // Each search resumes at the END marker of the previous block, so blocks are taken in the order
  // the body lists them.
  for (size_t at = body.find(kBegin); at != std::string::npos; at = body.find(kBegin, at)) {
    const size_t end = body.find(kEnd, at);
    std::optional<std::vector<std::uint8_t>> der;
    if (end != std::string::npos) der = Base64Decode(body.substr(at + kBegin.size(), end - at - kBegin.size()));
    // A BEGIN without an END, a block that fails to decode, or an empty block discards every
    // certificate already read. A partly damaged answer therefore comes out Unreadable rather than
    // short.
    if (!der || der->empty()) {
      answer.certificates.clear();
      break;
    }
    answer.certificates.push_back(std::move(*der));
    at = end;
  }
  answer.kind = answer.certificates.empty() ? ServiceAnswer::Kind::Unreadable : ServiceAnswer::Kind::Certificates;
  return answer;
}

ServiceAnswer RequestCertificate(const std::string& base, CertificateRole role, const SignInAccount& account,
                                 const std::string& csrPem) {
  const std::vector<FormPart> parts = CertificateForm(role, account, csrPem);
  const MultipartBody body = BuildMultipart(parts, BoundaryFor(parts));
  const std::string url = CertificateUrl(base, role);
  // The body size and the form are traced before the request; the answer body is traced in full
  // after it.
  if (Tracing()) Trace("POST " + url + " (" + std::to_string(body.body.size()) + " bytes)\n" + TraceForm(parts));
  const HttpsAnswer transport = Post(url, body.contentType, body.body);
  if (Tracing()) {
    Trace(transport.failure == HttpsAnswer::Failure::None
              ? "answer " + std::to_string(transport.status) + " (" + std::to_string(transport.body.size()) +
                    " bytes)\n" + transport.body
              : "no answer: " + transport.detail);
  }
  return ReadServiceAnswer(transport);
}

}  // namespace velmora::signin
