// The key file's format, PKCS#1 RSAPrivateKey in DER with PEM armour ("RSA PRIVATE KEY"): the
// one both builds read and write, made here where the system's own library does not (Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wire {

// Unsigned big-endian magnitudes without leading zero bytes.
struct RsaPrivateKey {
  std::string n, e, d, p, q, dp, dq, qinv;
};

std::string encodeRsaPrivateKey(const RsaPrivateKey& key);
// Strict DER of a two-prime key (version 0); nullopt for anything else or trailing bytes.
std::optional<RsaPrivateKey> decodeRsaPrivateKey(std::string_view der);

// "-----BEGIN RSA PRIVATE KEY-----", base64 in lines of 64, "-----END RSA PRIVATE KEY-----".
std::string pemRsaPrivateKey(std::string_view der);
// The DER inside such a text (LF or CRLF lines); nullopt without the armour or with bad base64.
std::optional<std::string> unpemRsaPrivateKey(std::string_view text);

}  // namespace wire
