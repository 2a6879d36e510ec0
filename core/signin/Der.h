// DER encoding (X.690) of what our certificate requests and PKCS#12 files hold: tag-length-value
// elements, sequences of them, unsigned integers, and the object identifiers we use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora::signin::der {

using Bytes = std::vector<std::uint8_t>;

// SEQUENCE and SET are universal tags with the constructed bit 0x20 set. kContext0 is context
// class [0] with the same bit.
constexpr std::uint8_t kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kNull = 0x05, kOid = 0x06,
                       kUtf8String = 0x0C, kIa5String = 0x16, kSequence = 0x30, kSet = 0x31,
                       kContext0 = 0xA0;  // [0], constructed

// Lengths under 128 use the short form; longer ones use 0x80 plus the count of big-endian length
// bytes. Example: 300 bytes of content give 82 01 2C, and 128 give 81 80.
inline Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes length;
    for (size_t v = n; v; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The string's bytes go in unchanged; nothing checks that they fit the tag's character set.
inline Bytes Text(std::uint8_t tag, const std::string& text) { return Tlv(tag, Bytes(text.begin(), text.end())); }

// Concatenates elements that are already encoded, adding no wrapping of its own.
inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Sequence(std::initializer_list<Bytes> parts) { return Tlv(kSequence, Join(parts)); }

// An unsigned big-endian number: no leading zeros, one zero byte before a set top bit.
inline Bytes Integer(Bytes value) {
  // Example: {00, 00, 80} becomes {80}, then {00, 80}, encoded 02 02 00 80. An empty or all-zero
  // value becomes the single byte 00.
  value.erase(value.begin(), std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b != 0; }));
  if (value.empty() || value.front() & 0x80) value.insert(value.begin(), 0);
  return Tlv(kInteger, value);
}

// Produces value's big-endian bytes without leading zeros. 0 gives no bytes, which Integer turns
// into 02 01 00; 65537 gives {01, 00, 01}.
inline Bytes SmallInteger(unsigned value) {
  Bytes bytes;
  for (unsigned v = value; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(v));
  return Integer(bytes);
}

// Takes the identifier's content bytes, as in the constants below, not a dotted string.
inline Bytes Oid(const Bytes& content) { return Tlv(kOid, content); }
inline Bytes OctetString(const Bytes& content) { return Tlv(kOctetString, content); }
// An algorithm identifier with an explicit NULL parameter: SEQUENCE { OID, 05 00 }.
inline Bytes AlgorithmWithNull(const Bytes& oid) { return Sequence({Oid(oid), Tlv(kNull, {})}); }

// Object identifiers, as their DER content bytes.
inline const Bytes kRsaEncryption{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};     // 1.2.840.113549.1.1.1
inline const Bytes kSha256WithRsa{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};     // 1.2.840.113549.1.1.11
inline const Bytes kPbkdf2{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};            // 1.2.840.113549.1.5.12
inline const Bytes kPbes2{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};             // 1.2.840.113549.1.5.13
inline const Bytes kData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};              // 1.2.840.113549.1.7.1
inline const Bytes kEmailAddress{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};      // 1.2.840.113549.1.9.1
inline const Bytes kExtensionRequest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x0E};  // 1.2.840.113549.1.9.14
inline const Bytes kLocalKeyId{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x15};        // 1.2.840.113549.1.9.21
inline const Bytes kX509Certificate{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};       // ...1.9.22.1
inline const Bytes kShroudedKeyBag{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x02};  // ...12.10.1.2
inline const Bytes kCertBag{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};         // ...12.10.1.3
inline const Bytes kHmacWithSha256{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09};   // 1.2.840.113549.2.9
inline const Bytes kAes256Cbc{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};  // 2.16.840.1.101.3.4.1.42
inline const Bytes kSha256{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};     // 2.16.840.1.101.3.4.2.1
inline const Bytes kCommonName{0x55, 0x04, 0x03};                                     // 2.5.4.3
inline const Bytes kSubjectAltName{0x55, 0x1D, 0x11};                                 // 2.5.29.17

}  // namespace velmora::signin::der
