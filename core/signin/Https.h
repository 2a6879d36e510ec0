// One POST to the certificate service over the system's own HTTP stack (Https_curl.cpp: libcurl
// with OpenSSL; Https_winhttp.cpp: WinHTTP loaded from the system folder). Server certificates
// are always verified against the system's trusted roots; nothing turns that off.
#pragma once

#include <string>

namespace velmora::signin {

struct HttpsAnswer {
  enum class Failure {
    None,             // an answer came: status and body hold it
    BadAddress,       // the URL is not http:// or https://HOST[:PORT]/PATH
    NameNotResolved,  // the host's name does not resolve
    NoConnection,     // no network, or nothing answers at the address
    Tls,              // the secure connection failed: an untrusted or wrong certificate, among others
    TimedOut,
    Other,
  } failure = Failure::Other;
  std::string detail;  // the stack's words for a failure
  int status = 0;
  std::string body;  // bounded: a longer answer is a failure
};

HttpsAnswer Post(const std::string& url, const std::string& contentType, const std::string& body);

}  // namespace velmora::signin
