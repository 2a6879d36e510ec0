// Samsung's certificate service: the two requests (an author and a distributor certificate for
// the signed-in account), and what its answers mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Callback.h"
#include "Https.h"
#include "Multipart.h"

namespace velmora::signin {

// The service's JSON error: {"error":{"name":..,"status":..,"code":..,"description":..}}.
struct ServiceError {
  int status = 0;  // HTTP
  std::string name, code, description;
};

struct ServiceAnswer {
  enum class Kind {
    Certificates,  // certificates holds every one of the answer (DER), the leaf first
    Refused,       // error: the service said no
    Unreachable,   // transport says why
    Unreadable,    // a 200 answer without a certificate, or with a damaged PEM block
  } kind = Kind::Unreadable;
  std::vector<std::vector<std::uint8_t>> certificates;
  ServiceError error;
  HttpsAnswer transport;
};

enum class CertificateRole { Author, Distributor };

// The form for a role: access_token, user_id, platform VD (and for a distributor the privilege
// level Partner, the widget declaring a partner-level privilege, and developer type Individual),
// then the CSR as the file author.csr or distributor.csr.
std::vector<FormPart> CertificateForm(CertificateRole role, const SignInAccount& account, const std::string& csrPem);

// base: CertServiceBase(); /apis/v3/authors or /apis/v3/distributors under it.
std::string CertificateUrl(const std::string& base, CertificateRole role);

// What an answer means. A 200 answer's certificates are PEM blocks; anything else is an error,
// read from its JSON when it has one.
ServiceAnswer ReadServiceAnswer(const HttpsAnswer& answer);

// The request sent and its answer read; traced without the access token.
ServiceAnswer RequestCertificate(const std::string& base, CertificateRole role, const SignInAccount& account,
                                 const std::string& csrPem);

}  // namespace velmora::signin
