// libFuzzer target: a public key as a TV reads it from a PC (and from its keys file), and the
// base64 under it. Whatever decodes must encode back to what a TV would hold.
#include <cstdint>
#include <string>

#include "base64.h"
#include "codec.h"
#include "public_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = wire::unbase64(text); bytes && wire::base64(*bytes) != text) __builtin_trap();
  if (auto key = wire::decodeAuthPublicKey(text)) {
    auto again = wire::encodeAuthPublicKey(*key, "");
    if (wire::decodeAuthPublicKey(again)->modulus != key->modulus) __builtin_trap();
  }
  return 0;
}
