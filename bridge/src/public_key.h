// A PC's RSA public key as a TV that asks for a key (AUTH) takes it: the 2048-bit modulus as
// little-endian 32-bit words with the two Montgomery constants a small verifier needs (n0inv =
// -1/n mod 2^32, rr = 2^4096 mod n) and the exponent, in base64, then a space and a comment
// naming the PC's user and host. TVs keep the text as it came, one key per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

struct RsaPublicKey {
  std::string modulus;  // kAuthModulusBytes, big-endian, top bit set
  std::uint32_t exponent = 0;
};

// AUTH type 3's payload: base64 of the key structure, a space, comment (user@host) and a NUL.
// The modulus must be kAuthModulusBytes long with its top bit set and odd (a real RSA modulus).
std::string encodeAuthPublicKey(const RsaPublicKey& key, std::string_view comment);
// The key from such a payload, or from a line of a keys file (the NUL and comment optional).
// Nullopt when malformed: not base64, another size, or n0inv and rr that do not belong to the
// modulus, which a TV's verifier would trip over.
std::optional<RsaPublicKey> decodeAuthPublicKey(std::string_view text);

}  // namespace wire
