/*
 * Turns a PKCS#12 file into SignerCredentials: opens it, parses every certificate, takes the one
 * whose RSA modulus equals the private key's, checks its validity period at now, and finds its
 * issuer by signature among the file's other certificates, then among Samsung's CAs. Each failure
 * throws a SigningError naming the file.
 */
#include "Signer.h"

#include "SamsungCas.h"
#include "SigningError.h"

#include <algorithm>
#include <optional>

namespace velmora::signing {
namespace {

// The first candidate whose key verifies the certificate's signature wins, copied into bytes of
// its own.
std::optional<Bytes> IssuerAmong(const Certificate& certificate, const std::vector<ByteView>& candidates) {
  for (ByteView candidate : candidates)
    if (IsSignedBy(certificate.der, candidate)) return Bytes(candidate.begin(), candidate.end());
  return std::nullopt;
}

}  // namespace

SignerCredentials LoadSigner(ByteView p12, const std::string& password, const std::string& file, std::int64_t now) {
  Pkcs12Contents contents = OpenPkcs12(p12, password, file);
  if (!contents.key) throw SigningError(SigningProblem::Unreadable, file, "it holds no private key");
  std::vector<Certificate> certificates;
  for (const Bytes& der : contents.certificates) {
    try {
      certificates.push_back(ParseCertificate(der));
    } catch (const CertificateFormatError& e) {
      // A damaged certificate becomes Unreadable, with the parser's message.
      throw SigningError(SigningProblem::Unreadable, file, e.what());
    }
  }
  if (certificates.empty()) throw SigningError(SigningProblem::Unreadable, file, "it holds no certificate");

  // The file does not say reliably which certificate is the key's (Wine pairs the key with all
  // of them): the one whose public key is the key's.
  const Bytes modulus = contents.key->Modulus();
  // An empty modulus matches nothing, so such a key counts as belonging to none of the
  // certificates.
  auto own = std::find_if(certificates.begin(), certificates.end(),
                          [&](const Certificate& c) { return !modulus.empty() && c.rsaModulus == modulus; });
  if (own == certificates.end())
    throw SigningError(SigningProblem::KeyMismatch, file, "its private key belongs to none of its certificates");

  SignerCredentials signer{file, std::move(contents.key), std::move(*own), {}};
  const std::string who = "the certificate '" + signer.certificate.commonName + "'";
  // Both bounds are inclusive: now equal to notBefore or notAfter passes.
  if (now < signer.certificate.notBefore)
    throw SigningError(SigningProblem::NotYetValid, file,
                       who + " is not valid before " + UtcText(signer.certificate.notBefore));
  if (now > signer.certificate.notAfter)
    throw SigningError(SigningProblem::Expired, file, who + " expired on " + UtcText(signer.certificate.notAfter));

  // own still points at the moved-from entry; erasing it keeps the signer's certificate from being
  // taken as its own issuer.
  certificates.erase(own);
  std::vector<ByteView> inFile;
  for (const Certificate& c : certificates) inFile.push_back(c.der);
  std::optional<Bytes> issuer = IssuerAmong(signer.certificate, inFile);
  // Samsung's CAs are tried only when the file holds no issuer.
  if (!issuer) issuer = IssuerAmong(signer.certificate, SamsungCas());
  if (!issuer)
    throw SigningError(SigningProblem::NoIssuer, file,
                       "neither the file nor Samsung's CAs hold the CA that issued " + who);
  signer.issuer = std::move(*issuer);
  return signer;
}

}  // namespace velmora::signing
