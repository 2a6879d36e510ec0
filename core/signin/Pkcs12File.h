// A PKCS#12 file (RFC 7292) as the certificate folder keeps a key made on this PC: the key's
// PKCS#8 encrypted with PBES2 (PBKDF2-HMAC-SHA256, AES-256-CBC), the certificates in the clear,
// the key and its certificate tied by a local key id, the whole under an HMAC-SHA256 MAC. Written
// here, the same on every system; the system gives SHA-256, AES and random bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmora::signin {

using Bytes8 = std::vector<std::uint8_t>;

struct Pkcs12Primitives {
  std::function<Bytes8(std::span<const std::uint8_t>)> sha256;
  // AES-256-CBC with PKCS#7 padding.
  std::function<Bytes8(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> data)>
      aes256CbcEncrypt;
  std::function<Bytes8(size_t)> randomBytes;
};

// privateKeyInfo: the key's PKCS#8 PrivateKeyInfo (DER). certificates: DER, the key's first.
// password: ASCII (the folder's are hex digits).
Bytes8 WritePkcs12(const Bytes8& privateKeyInfo, const std::vector<Bytes8>& certificates, const std::string& password,
                   const Pkcs12Primitives& system);

// The building blocks, exposed for their tests against published vectors.
Bytes8 HmacSha256(const Pkcs12Primitives& system, std::span<const std::uint8_t> key,
                  std::span<const std::uint8_t> data);
Bytes8 Pbkdf2Sha256(const Pkcs12Primitives& system, std::span<const std::uint8_t> password,
                    std::span<const std::uint8_t> salt, unsigned iterations, size_t length);

}  // namespace velmora::signin
