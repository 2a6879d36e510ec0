/*
 * Implements Post with one libcurl easy handle per call. The global init runs once, and each
 * request goes out with the given content type, no redirects and full certificate checks. The
 * answer is collected into a size-bounded string. A transfer error is mapped to a Failure kind
 * with curl's message as the detail, while an HTTP error status still counts as an answer.
 */
#include <curl/curl.h>

#include <mutex>

#include "Https.h"

namespace velmora::signin {

namespace {

constexpr size_t kAnswerLimit = 256 * 1024;

// Returning fewer bytes than were offered makes curl stop with a write error. Classify files that
// under Other, and Post then clears the partial body.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * count > kAnswerLimit) return 0;  // curl then fails the transfer
  body->append(data, size * count);
  return size * count;
}

// Codes not listed here come out as Other.
HttpsAnswer::Failure Classify(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpsAnswer::Failure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpsAnswer::Failure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return HttpsAnswer::Failure::NoConnection;
    case CURLE_OPERATION_TIMEDOUT: return HttpsAnswer::Failure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpsAnswer::Failure::Tls;
    default: return HttpsAnswer::Failure::Other;
  }
}

}  // namespace

HttpsAnswer Post(const std::string& url, const std::string& contentType, const std::string& body) {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once ensures it runs a single time even when
  // first calls are concurrent.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpsAnswer answer;
  CURL* curl = curl_easy_init();
  if (!curl) {
    answer.detail = "libcurl could not start";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without signals, curl's timeouts work from any thread: 30 seconds to connect, and 120 for the
  // whole transfer.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy POSTFIELDS, so body must stay alive until curl_easy_perform returns, as
  // it does here. The explicit size lets the body hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.failure = HttpsAnswer::Failure::None;
    answer.status = static_cast<int>(status);
  } else {
    answer.failure = Classify(code);
    // The error buffer's detailed text is preferred; curl's generic wording for the code is used
    // when the buffer stays empty.
    answer.detail = *error ? error : curl_easy_strerror(code);
    answer.body.clear();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace velmora::signin
