#include "CertificateRequest.h"

#include <algorithm>

#include "Base64.h"

namespace velmora::signin {

namespace {

// DER tags.
constexpr std::uint8_t kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kNull = 0x05, kOid = 0x06,
                       kUtf8String = 0x0C, kIa5String = 0x16, kSequence = 0x30, kSet = 0x31,
                       kAttributes = 0xA0,  // [0] IMPLICIT SET OF Attribute
    kUri = 0x86;                            // GeneralName [6] uniformResourceIdentifier

Der Tlv(std::uint8_t tag, const Der& content) {
  Der out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Der length;
    for (size_t v = n; v; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Der Text(std::uint8_t tag, const std::string& text) { return Tlv(tag, Der(text.begin(), text.end())); }

Der Join(std::initializer_list<Der> parts) {
  Der out;
  for (const Der& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An unsigned big-endian number as a DER INTEGER: no leading zeros, one zero byte before a set
// top bit.
Der Integer(Der value) {
  value.erase(value.begin(), std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b != 0; }));
  if (value.empty() || value.front() & 0x80) value.insert(value.begin(), 0);
  return Tlv(kInteger, value);
}

// Object identifiers, already in their DER content bytes.
const Der kRsaEncryption{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};     // 1.2.840.113549.1.1.1
const Der kSha256WithRsa{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};     // 1.2.840.113549.1.1.11
const Der kEmailAddress{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};      // 1.2.840.113549.1.9.1
const Der kExtensionRequest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x0E};  // 1.2.840.113549.1.9.14
const Der kCommonName{0x55, 0x04, 0x03};                                            // 2.5.4.3
const Der kSubjectAltName{0x55, 0x1D, 0x11};                                        // 2.5.29.17

Der Rdn(const Der& oid, std::uint8_t stringTag, const std::string& value) {
  return Tlv(kSet, Tlv(kSequence, Join({Tlv(kOid, oid), Text(stringTag, value)})));
}

Der AlgorithmWithNullParameters(const Der& oid) { return Tlv(kSequence, Join({Tlv(kOid, oid), Tlv(kNull, {})})); }

Der SubjectPublicKeyInfo(const RequestKey& key) {
  const Der rsaPublicKey = Tlv(kSequence, Join({Integer(key.modulus), Integer(key.exponent)}));
  Der bits{0};  // no unused bits
  bits.insert(bits.end(), rsaPublicKey.begin(), rsaPublicKey.end());
  return Tlv(kSequence, Join({AlgorithmWithNullParameters(kRsaEncryption), Tlv(kBitString, bits)}));
}

Der Signed(const Der& subject, const Der& attributes, const RequestKey& key) {
  const Der info =
      Tlv(kSequence, Join({Integer({0}), subject, SubjectPublicKeyInfo(key), Tlv(kAttributes, attributes)}));
  Der signature{0};
  const Der value = key.signSha256(info);
  signature.insert(signature.end(), value.begin(), value.end());
  return Tlv(kSequence, Join({info, AlgorithmWithNullParameters(kSha256WithRsa), Tlv(kBitString, signature)}));
}

}  // namespace

Der AuthorRequest(const std::string& email, const RequestKey& key) {
  return Signed(Tlv(kSequence, Rdn(kCommonName, kUtf8String, email)), {}, key);
}

Der DistributorRequest(const std::string& email, const std::vector<std::string>& duids, const RequestKey& key) {
  const Der subject =
      Tlv(kSequence, Join({Rdn(kCommonName, kUtf8String, "TizenSDK"), Rdn(kEmailAddress, kIa5String, email)}));
  Der names = Text(kUri, "URN:tizen:packageid=");
  for (const std::string& duid : duids) {
    const Der uri = Text(kUri, "URN:tizen:deviceid=" + duid);
    names.insert(names.end(), uri.begin(), uri.end());
  }
  // Not critical: the critical flag is left out, as DER leaves out a default.
  const Der extension = Tlv(kSequence, Join({Tlv(kOid, kSubjectAltName), Tlv(kOctetString, Tlv(kSequence, names))}));
  const Der attribute = Tlv(kSequence, Join({Tlv(kOid, kExtensionRequest), Tlv(kSet, Tlv(kSequence, extension))}));
  return Signed(subject, attribute, key);
}

std::string RequestPem(const Der& der) {
  const std::string base64 = signing::Base64(der);
  std::string pem = "-----BEGIN CERTIFICATE REQUEST-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + "-----END CERTIFICATE REQUEST-----\n";
}

std::vector<std::string> DuidsToRequest(const std::vector<std::string>& stored, const std::string& duid) {
  std::vector<std::string> duids;
  for (const std::string& d : stored) {
    if (d != duid && std::find(duids.begin(), duids.end(), d) == duids.end()) duids.push_back(d);
  }
  duids.push_back(duid);
  if (duids.size() > kMaxDuids) duids.erase(duids.begin(), duids.end() - kMaxDuids);
  return duids;
}

}  // namespace velmora::signin
