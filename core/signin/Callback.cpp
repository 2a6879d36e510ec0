/*
 * Reads the browser's request to the sign-in redirect and decides what it means.
 * ReadCallbackRequest frames one HTTP/1.x request from the bytes received so far. JudgeCallback
 * checks the request's path and state, takes the code from the GET query or a POSTed form, and
 * gives it to ReadCode. ReadCode decodes the JSON account and keeps only values fit for a
 * certificate request. Every verdict carries a complete HTML answer, built by Page in the user's
 * language.
 */
#include "Callback.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Endpoints.h"
#include "Explain.h"
#include "Json.h"
#include "UrlText.h"

namespace velmora::signin {

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 64 * 1024;
constexpr size_t kValueLimit = 8 * 1024;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal sizes plus a case-blind prefix match make the whole strings equal.
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Printable ASCII without spaces: safe in a form field and a certificate request.
bool PlainToken(std::string_view s) {
  return !s.empty() && s.size() <= kValueLimit &&
         std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The e-mail goes into the requests as an IA5String: ASCII only, one '@' with text around it.
bool PlainEmail(std::string_view s) {
  const size_t at = s.find('@');
  // "a@b" passes. "@b", "a@" and "a@b@c" fail, as does anything over 254 bytes or with spaces or
  // non-ASCII bytes.
  return PlainToken(s) && s.size() <= 254 && at != 0 && at != std::string_view::npos && at + 1 < s.size() &&
         s.find('@', at + 1) == std::string_view::npos;
}

std::string Page(int status, const char* reason, int lang, std::string_view en, std::string_view ru) {
  const bool russian = lang == kRussian;
  std::string body = "<!DOCTYPE html>\n<html lang=\"";
  body += russian ? "ru" : "en";
  body += "\"><head><meta charset=\"utf-8\"><title>Velmora</title></head>\n<body><p>";
  body += russian ? ru : en;
  body += "</p></body></html>\n";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  response += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
  // Content-Length is the body's size in bytes, which for the Russian page is more than its letter
  // count.
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return response;
}

}  // namespace

CallbackRequest ReadCallbackRequest(std::string_view bytes) {
  CallbackRequest request;
  const size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    // Without the blank line, the request stays Incomplete until its head passes 16 KiB.
    if (bytes.size() > kHeaderLimit) request.state = CallbackRequest::State::Malformed;
    return request;
  }
  if (headEnd > kHeaderLimit) {
    request.state = CallbackRequest::State::Malformed;
    return request;
  }
  std::string_view head = bytes.substr(0, headEnd);
  const size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Set before parsing, so each early return below reports Malformed.
  request.state = CallbackRequest::State::Malformed;
  // The version must be exactly eight characters after the second space. In "GET /cb HTTP/1.1",
  // sp1 = 3 and sp2 = 7, so the line must be 16 long.
  if (sp2 == std::string_view::npos || line.substr(sp2 + 1).substr(0, 7) != "HTTP/1." || line.size() != sp2 + 9) {
    return request;
  }
  request.method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);
  if (request.method.empty() || request.path.empty() || request.path[0] != '/') return request;

  std::optional<size_t> length;
  // With no CRLF in the head, the request line is all of it and there are no headers.
  head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    const std::string_view header = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return request;
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = Trim(header.substr(colon + 1));
    // Any Transfer-Encoding is refused, so bodies are only framed by Content-Length.
    if (EqualsIgnoringCase(name, "transfer-encoding")) return request;
    if (EqualsIgnoringCase(name, "content-type")) request.contentType = value;
    if (EqualsIgnoringCase(name, "content-length")) {
      // A second Content-Length, or one that is not 1 to 6 decimal digits, is Malformed. Six
      // digits keep strtoul well in range before the 64 KiB check.
      if (length || value.empty() || value.size() > 6 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return request;
      }
      length = std::strtoul(std::string(value).c_str(), nullptr, 10);
      if (*length > kBodyLimit) return request;
    }
  }
  const std::string_view body = bytes.substr(headEnd + 4);
  // Without Content-Length, the body is empty and the request is complete once the head ends.
  // Bytes past the stated length are ignored.
  if (body.size() < length.value_or(0)) {
    request.state = CallbackRequest::State::Incomplete;
    return request;
  }
  request.body = body.substr(0, length.value_or(0));
  request.state = CallbackRequest::State::Complete;
  return request;
}

bool ReadCode(std::string_view code, SignInAccount& account) {
  std::optional<std::string> text(code);
  // A code that starts with '{' is taken as the JSON itself. Otherwise it is percent-decoded once,
  // and a failed decode rejects it.
  if (!code.empty() && code.front() != '{') text = PercentDecode(code, false);
  if (!text) return false;
  const std::optional<JsonValue> json = ParseJson(*text);
  if (!json || json->type != JsonValue::Type::Object) return false;
  const std::string* token = json->StringMember("access_token");
  const JsonValue* user = json->Member("userId");
  const std::string* email = json->StringMember("inputEmailID");
  if (!token || !user || !email) return false;
  // userId may come as a JSON string or number. Either way, its text is checked and kept.
  if (user->type != JsonValue::Type::String && user->type != JsonValue::Type::Number) return false;
  if (!PlainToken(*token) || !PlainToken(user->text) || !PlainEmail(*email)) return false;
  // account is written only here, so a failure leaves it as it was.
  account = {*token, user->text, *email};
  return true;
}

CallbackVerdict JudgeCallback(const CallbackRequest& request, std::string_view state, int lang) {
  CallbackVerdict verdict;
  if (request.path != kCallbackPath) {
    verdict.response = Page(404, "Not Found", lang, "Not found.", "Не найдено.");
    return verdict;
  }
  std::optional<std::vector<std::pair<std::string, std::string>>> fields;
  // GET reads the query. POST reads the body only when its Content-Type starts with the form type,
  // case ignored. Any other request gets no fields and so fails the state check.
  if (request.method == "GET") {
    fields = FormFields(request.query);
  } else if (request.method == "POST" &&
             StartsWithIgnoringCase(request.contentType, "application/x-www-form-urlencoded")) {
    fields = FormFields(request.body);
  }
  const std::string* theirState = nullptr;
  const std::string* code = nullptr;
  if (!fields) fields.emplace();
  for (const auto& [name, value] : *fields) {
    // When a name repeats, only the first state and the first code count.
    if (name == "state" && !theirState) theirState = &value;
    if (name == "code" && !code) code = &value;
  }
  // A missing or different state leaves kind Ignored: the browser gets a 400 page and the wait
  // goes on.
  if (!theirState || *theirState != state) {
    verdict.response = Page(400, "Bad Request", lang,
                            "This sign-in belongs to another attempt. Go back to the installer and sign in "
                            "on the page it opened last.",
                            "Этот вход относится к другой попытке. Вернитесь к установщику и войдите на "
                            "странице, которую он открыл последней.");
    return verdict;
  }
  if (!code || !ReadCode(*code, verdict.account)) {
    verdict.kind = CallbackVerdict::Kind::Malformed;
    verdict.account = {};
    verdict.response = Page(400, "Bad Request", lang,
                            "The sign-in's answer could not be read. Go back to the installer: it says what "
                            "to do.",
                            "Не удалось прочитать ответ службы входа. Вернитесь к установщику: он подскажет, "
                            "что делать.");
    return verdict;
  }
  verdict.kind = CallbackVerdict::Kind::Accepted;
  verdict.response = Page(200, "OK", lang, "Signed in. You can close this page and go back to the installer.",
                          "Вход выполнен. Закройте эту страницу и вернитесь к установщику.");
  return verdict;
}

}  // namespace velmora::signin
