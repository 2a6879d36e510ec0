// What signs a signature file's SignedInfo: the installers' system-held keys (Crypto.h) and the
// build packer's OpenSSL key alike.
#pragma once

#include "Bytes.h"

namespace velmora::signing {

class SignatureKey {
 public:
  virtual ~SignatureKey() = default;
  // RSA PKCS#1 v1.5 signature with SHA-256 of `data`.
  virtual Bytes SignSha256(ByteView data) const = 0;
};

}  // namespace velmora::signing
