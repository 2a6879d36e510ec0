// One signer of the widget (the author or the distributor), from the user's PKCS#12 file: the
// key, its certificate and the CA that issued it, checked to be usable now.
#pragma once

#include "Bytes.h"
#include "Certificate.h"
#include "Crypto.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::signing {

struct SignerCredentials {
  std::string file;  // where it came from, for messages
  std::unique_ptr<PrivateKey> key;
  Certificate certificate;  // the key's
  Bytes issuer;             // DER of the CA that issued it: from the file, else Samsung's
};

// Throws SigningError naming `file`: WrongPassword, Unreadable (also for a file without a key
// or with a damaged certificate), KeyMismatch (the key belongs to none of its certificates),
// Expired / NotYetValid (at `now`, seconds since 1970 UTC), NoIssuer.
SignerCredentials LoadSigner(ByteView p12, const std::string& password, const std::string& file, std::int64_t now);

}  // namespace velmora::signing
