// The system's cryptography, behind one seam: OpenSSL on Linux (Crypto_openssl.cpp), CryptoAPI
// and CNG loaded from the system folder on Windows (Crypto_win.cpp). Only what signing for a TV
// needs; further capabilities (key generation, requests) go in headers of their own beside this
// one, with an _openssl and a _win source each.
#pragma once

#include "Bytes.h"
#include "SignatureKey.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::signing {

// An RSA private key held by the system's cryptography.
class PrivateKey : public SignatureKey {
 public:
  // The key's modulus, big-endian, no leading zero: to tell which certificate it belongs to.
  virtual Bytes Modulus() const = 0;
};

struct Pkcs12Contents {
  std::unique_ptr<PrivateKey> key;  // null when the file holds none
  std::vector<Bytes> certificates;  // DER, every certificate the file holds
};

// Opens a PKCS#12 file's bytes with its password. `file` names it in errors: SigningError
// with WrongPassword, or Unreadable (not PKCS#12, an unsupported or damaged content).
Pkcs12Contents OpenPkcs12(ByteView bytes, const std::string& password, const std::string& file);

Bytes Sha256(ByteView data);

// Whether `issuer`'s key verifies the signature on `certificate` (both DER). False for
// anything it cannot decide, such as a damaged certificate.
bool IsSignedBy(ByteView certificate, ByteView issuer);

}  // namespace velmora::signing
