// No XML library builds these files: their text is fixed by the platform's signer, line for
// line, and for that fixed text the canonical forms are known in closed form:
// - Exclusive C14N of SignedInfo is its own text with the inherited default namespace written
//   on the start tag (no attribute or character needs escaping, every end tag is explicit);
// - Canonical XML 1.1 of the Object likewise, so its digest is a constant per role.
// xmlsec1 checks both independently in the tests.
#include "SignatureText.h"

#include "Base64.h"
#include "SigningError.h"

namespace velmora::signing {
namespace {

constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kC14n11 = "http://www.w3.org/2006/12/xml-c14n11";
constexpr const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr const char* kDspNs = "http://www.w3.org/2009/xmldsig-properties";
constexpr const char* kProfile = "http://www.w3.org/ns/widgets-digsig#profile";
constexpr const char* kRoleAuthor = "http://www.w3.org/ns/widgets-digsig#role-author";
constexpr const char* kRoleDistributor = "http://www.w3.org/ns/widgets-digsig#role-distributor";

// SHA-256 of PropObjectC14n11, Base64 (the signature tests recompute them).
constexpr const char* kPropDigestAuthor = "lpo8tUDs054eLlBQXiDPVDVKfw30ZZdtkRs1jd7H5K8=";
constexpr const char* kPropDigestDistributor = "u/jU3U4Zm5ihTMSjKGlGYbWzDfRkGphPPHx3gJIYEJ4=";

bool SafePathChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/';
}

std::string Reference(const std::string& uri, const std::string& digestB64, bool c14n11Transform) {
  std::string s = "<Reference URI=\"" + uri + "\">\n";
  if (c14n11Transform)
    s += std::string("<Transforms>\n<Transform Algorithm=\"") + kC14n11 + "\"></Transform>\n</Transforms>\n";
  s += std::string("<DigestMethod Algorithm=\"") + kSha256 + "\"></DigestMethod>\n";
  s += "<DigestValue>" + digestB64 + "</DigestValue>\n";
  s += "</Reference>\n";
  return s;
}

std::string PropObjectWithOpening(SignatureRole role, const std::string& objectOpen) {
  const std::string target = "#" + SignatureId(role);
  const char* roleUri = role == SignatureRole::Author ? kRoleAuthor : kRoleDistributor;
  return objectOpen + "<SignatureProperties xmlns:dsp=\"" + kDspNs + "\">" +
         "<SignatureProperty Id=\"profile\" Target=\"" + target + "\"><dsp:Profile URI=\"" + kProfile +
         "\"></dsp:Profile></SignatureProperty>" + "<SignatureProperty Id=\"role\" Target=\"" + target +
         "\"><dsp:Role URI=\"" + roleUri + "\"></dsp:Role></SignatureProperty>" +
         "<SignatureProperty Id=\"identifier\" Target=\"" + target +
         "\"><dsp:Identifier></dsp:Identifier></SignatureProperty>" + "</SignatureProperties></Object>";
}

}  // namespace

std::string SignatureId(SignatureRole role) {
  return role == SignatureRole::Author ? "AuthorSignature" : "DistributorSignature";
}

std::string PropObject(SignatureRole role) { return PropObjectWithOpening(role, "<Object Id=\"prop\">"); }

std::string PropObjectC14n11(SignatureRole role) {
  return PropObjectWithOpening(role, std::string("<Object xmlns=\"") + kDsigNs + "\" Id=\"prop\">");
}

std::string ReferenceUri(const std::string& path) {
  std::string uri;
  for (char c : path) {
    if (!SafePathChar(c))
      throw SigningError(SigningProblem::BadPackage, path, "a package path with a character outside [A-Za-z0-9._-/]");
    uri += c == '/' ? std::string("%2F") : std::string(1, c);
  }
  return uri;
}

std::string MakeSignature(SignatureRole role, const std::vector<SignedFile>& files,
                          const std::vector<Bytes>& certificates, const SignatureKey& key) {
  // Inner bytes of SignedInfo, exactly as written in the file.
  std::string inner = "\n";
  inner += std::string("<CanonicalizationMethod Algorithm=\"") + kExcC14n + "\"></CanonicalizationMethod>\n";
  inner += std::string("<SignatureMethod Algorithm=\"") + kRsaSha256 + "\"></SignatureMethod>\n";
  for (const SignedFile& f : files) inner += Reference(ReferenceUri(f.path), Base64(f.sha256), false);
  inner += Reference("#prop", role == SignatureRole::Author ? kPropDigestAuthor : kPropDigestDistributor, true);

  const std::string canonicalSignedInfo =
      std::string("<SignedInfo xmlns=\"") + kDsigNs + "\">" + inner + "</SignedInfo>";
  const Bytes value = key.SignSha256(AsBytes(canonicalSignedInfo));

  std::string out = std::string("<Signature xmlns=\"") + kDsigNs + "\" Id=\"" + SignatureId(role) + "\">\n";
  out += "<SignedInfo>" + inner + "</SignedInfo>\n";
  out += "<SignatureValue>\n" + Base64Wrapped76(value) + "\n</SignatureValue>\n";
  out += "<KeyInfo>\n<X509Data>\n";
  for (const Bytes& certificate : certificates)
    out += "<X509Certificate>\n" + Base64Wrapped76(certificate) + "\n</X509Certificate>\n";
  out += "</X509Data>\n</KeyInfo>\n";
  out += PropObject(role) + "\n";
  out += "</Signature>";  // no final newline, like the platform's signer
  return out;
}

}  // namespace velmora::signing
