// The widget's two signature files (W3C XML Digital Signatures for Widgets), laid out line for
// line as the platform's own signer lays them out. Shared by the build's packer and the
// installers, which sign with different cryptography: the caller hands in the key.
#pragma once

#include "Bytes.h"
#include "SignatureKey.h"

#include <string>
#include <vector>

namespace velmora::signing {

enum class SignatureRole { Author, Distributor };

// The signature files' names in the package.
inline constexpr const char* kAuthorSignatureFile = "author-signature.xml";
inline constexpr const char* kDistributorSignatureFile = "signature1.xml";

struct SignedFile {
  std::string path;  // package-relative, "/" separated, [A-Za-z0-9._-] per segment
  Bytes sha256;      // SHA-256 of the file's exact bytes (32 bytes)
};

// "AuthorSignature" / "DistributorSignature".
std::string SignatureId(SignatureRole role);

// The Object line of a signature (one line, no newline).
std::string PropObject(SignatureRole role);

// Its Canonical XML 1.1 form: the same line with the XML-DSig default namespace, which the
// Object inherits from Signature, written on it before Id.
std::string PropObjectC14n11(SignatureRole role);

// Reference URI of a package path: "/" written "%2F". Throws SigningError (BadPackage) for a
// character outside [A-Za-z0-9._-/].
std::string ReferenceUri(const std::string& path);

// The whole signature file. `files` are referenced in the order given: the package's signing
// order (author-signature.xml first for the distributor, then ascending paths). `certificates`
// (DER) go into KeyInfo in the order given: the signer's, then its issuer's.
std::string MakeSignature(SignatureRole role, const std::vector<SignedFile>& files,
                          const std::vector<Bytes>& certificates, const SignatureKey& key);

}  // namespace velmora::signing
