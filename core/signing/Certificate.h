// What the installers read from an X.509 certificate themselves: its validity, its subject's
// common name, the TV device ids in its subjectAltName and its RSA modulus. A strict DER reader
// of just those fields; checking signatures is the system's cryptography (Crypto.h).
#pragma once

#include "Bytes.h"
#include "SigningError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::signing {

class CertificateFormatError : public TextError {
 public:
  using TextError::TextError;
};

struct Certificate {
  Bytes der;
  std::string commonName;              // the subject's CN; empty when it has none
  std::int64_t notBefore = 0;          // seconds since 1970-01-01 UTC
  std::int64_t notAfter = 0;           // likewise
  std::vector<std::string> deviceIds;  // every "URN:tizen:deviceid=ID" URI of subjectAltName
  Bytes rsaModulus;                    // big-endian, no leading zero; empty for a key not RSA
};

// Throws CertificateFormatError for anything that is not a DER X.509 certificate.
Certificate ParseCertificate(ByteView der);

// "YYYY-MM-DD HH:MM:SS UTC" of a time as above, for messages.
std::string UtcText(std::int64_t seconds);

}  // namespace velmora::signing
