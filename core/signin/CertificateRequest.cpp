/*
 * Assembles PKCS#10 requests from DER pieces. The subject, the RSA public key and the attributes
 * go into a request info, the caller's key signs that info, and the signature is appended with its
 * algorithm. RequestPem wraps the result for the form, and DuidsToRequest picks the device list
 * for a distributor request.
 */
#include "CertificateRequest.h"

#include <algorithm>

#include "Base64.h"
#include "Der.h"

namespace velmora::signin {

namespace {

using namespace der;

constexpr std::uint8_t kAttributes = 0xA0,  // [0] IMPLICIT SET OF Attribute
    kUri = 0x86;                            // GeneralName [6] uniformResourceIdentifier

// One relative distinguished name holding a single attribute: SET { SEQUENCE { OID, string } }.
Der Rdn(const Der& oid, std::uint8_t stringTag, const std::string& value) {
  return Tlv(kSet, Tlv(kSequence, Join({Oid(oid), Text(stringTag, value)})));
}

Der SubjectPublicKeyInfo(const RequestKey& key) {
  // An RSAPublicKey SEQUENCE of modulus then exponent. Integer adds a zero byte whenever a top bit
  // is set.
  const Der rsaPublicKey = Tlv(kSequence, Join({Integer(key.modulus), Integer(key.exponent)}));
  Der bits{0};  // no unused bits
  bits.insert(bits.end(), rsaPublicKey.begin(), rsaPublicKey.end());
  return Tlv(kSequence, Join({AlgorithmWithNull(kRsaEncryption), Tlv(kBitString, bits)}));
}

Der Signed(const Der& subject, const Der& attributes, const RequestKey& key) {
  // Integer({0}) turns the empty stripped value into a single zero, so version 0 is written 02 01
  // 00. The [0] attributes are always present, even when empty (A0 00) as in the author request.
  const Der info =
      Tlv(kSequence, Join({Integer({0}), subject, SubjectPublicKeyInfo(key), Tlv(kAttributes, attributes)}));
  Der signature{0};
  // signSha256 gets the whole DER of the request info, tag and length included.
  const Der value = key.signSha256(info);
  signature.insert(signature.end(), value.begin(), value.end());
  return Tlv(kSequence, Join({info, AlgorithmWithNull(kSha256WithRsa), Tlv(kBitString, signature)}));
}

}  // namespace

Der AuthorRequest(const std::string& email, const RequestKey& key) {
  return Signed(Tlv(kSequence, Rdn(kCommonName, kUtf8String, email)), {}, key);
}

Der DistributorRequest(const std::string& email, const std::vector<std::string>& duids, const RequestKey& key) {
  const Der subject =
      Tlv(kSequence, Join({Rdn(kCommonName, kUtf8String, "TizenSDK"), Rdn(kEmailAddress, kIa5String, email)}));
  // The URI with the empty package id always comes first, before any device id.
  Der names = Text(kUri, "URN:tizen:packageid=");
  for (const std::string& duid : duids) {
    const Der uri = Text(kUri, "URN:tizen:deviceid=" + duid);
    names.insert(names.end(), uri.begin(), uri.end());
  }
  // Not critical: the critical flag is left out, as DER leaves out a default.
  const Der extension = Tlv(kSequence, Join({Oid(kSubjectAltName), Tlv(kOctetString, Tlv(kSequence, names))}));
  const Der attribute = Tlv(kSequence, Join({Oid(kExtensionRequest), Tlv(kSet, Tlv(kSequence, extension))}));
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
  // Example: stored {A, B, A, C} with duid B gives {A, C, B}. Eleven distinct stored values plus a
  // new one lose the two oldest, which keeps ten.
  if (duids.size() > kMaxDuids) duids.erase(duids.begin(), duids.end() - kMaxDuids);
  return duids;
}

}  // namespace velmora::signin
