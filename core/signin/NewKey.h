// A key pair made on this PC for a certificate request, and the PKCS#12 file that keeps it with
// its certificates once the service issued them: the system's cryptography (NewKey_openssl.cpp;
// on Windows NewKey_win.cpp, CryptoAPI from the system folder).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CertificateRequest.h"

namespace velmora::signin {

class NewKey {
 public:
  virtual ~NewKey() = default;

  // What the requests need: modulus, exponent and RSA-SHA256 signing.
  virtual RequestKey ForRequests() const = 0;

  // A PKCS#12 file of the key and certificates (DER, the key's own first), protected by the
  // password: keys and certificates encrypted, the whole under a MAC.
  virtual Der Pkcs12(const std::vector<Der>& certificates, const std::string& password) const = 0;
};

// RSA 2048 with exponent 65537. Throws std::runtime_error when the system cannot make one.
std::unique_ptr<NewKey> MakeNewKey();

}  // namespace velmora::signin
