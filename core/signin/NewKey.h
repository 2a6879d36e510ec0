// A key pair made on this PC for a certificate request, and the PKCS#12 file that keeps it with
// its certificates once the service issued them (Pkcs12File.h): the system's cryptography
// (NewKey_openssl.cpp; on Windows NewKey_win.cpp, CryptoAPI).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CertificateRequest.h"
#include "Pkcs12File.h"

namespace velmora::signin {

// The system's SHA-256, AES-256-CBC and random bytes, for the PKCS#12 file.
const Pkcs12Primitives& SystemPrimitives();

class NewKey {
 public:
  virtual ~NewKey() = default;

  // What the requests need: modulus, exponent and RSA-SHA256 signing.
  virtual RequestKey ForRequests() const = 0;

  // The key's PKCS#8 PrivateKeyInfo (DER); it only ever leaves memory encrypted, in Pkcs12.
  virtual Der PrivateKeyInfo() const = 0;

  // A PKCS#12 file of the key and certificates (DER, the key's own first) under the password.
  Der Pkcs12(const std::vector<Der>& certificates, const std::string& password) const {
    return WritePkcs12(PrivateKeyInfo(), certificates, password, SystemPrimitives());
  }
};

// RSA 2048 with exponent 65537. Throws std::runtime_error when the system cannot make one.
std::unique_ptr<NewKey> MakeNewKey();

}  // namespace velmora::signin
