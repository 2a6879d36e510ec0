/*
 * Builds the signing pair from the per-user certificate folder. Both public loaders take the two
 * p12 paths and the password from password.txt, which is empty when ReadSmallFile returns nothing.
 * Each p12 then goes through LoadSigner with that one password and time. LoadCertificatesForTv
 * also reports missing files as NotForThisTv and requires the distributor certificate to list the
 * DUID.
 */
#include "CertificateFolder.h"

#include "PrivateFiles.h"
#include "SigningError.h"

#include <algorithm>

namespace velmora::signing {
namespace {

std::string FolderPassword(const std::string& folder) {
  const std::optional<Bytes> file = ReadSmallFile(PathIn(folder, kPasswordFile));
  return file ? PasswordLine(*file) : std::string();
}

// This is an exact, case-sensitive match against the listed device ids, so a DUID that differs
// only in letter case is not found.
bool Lists(const Certificate& certificate, const std::string& duid) {
  return std::find(certificate.deviceIds.begin(), certificate.deviceIds.end(), duid) != certificate.deviceIds.end();
}

// A braced list evaluates left to right, so any author problem is thrown before the distributor
// file is even loaded.
CertificatePair LoadPair(const std::string& authorPath, const Bytes& author, const std::string& distributorPath,
                         const Bytes& distributor, const std::string& password, std::int64_t now) {
  return {LoadSigner(author, password, authorPath, now), LoadSigner(distributor, password, distributorPath, now)};
}

}  // namespace

// For example, the bytes EF BB BF "abc\r\nxyz" give "abc". Without an LF the whole text is kept,
// and only one trailing CR is removed.
std::string PasswordLine(ByteView file) {
  std::string text(file.begin(), file.end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

CertificatePair LoadCertificatePair(const std::string& folder, std::int64_t now) {
  const std::string authorPath = PathIn(folder, kAuthorP12), distributorPath = PathIn(folder, kDistributorP12);
  return LoadPair(authorPath, ReadRequiredFile(authorPath), distributorPath, ReadRequiredFile(distributorPath),
                  FolderPassword(folder), now);
}

CertificatePair LoadCertificatesForTv(const std::string& folder, const std::string& duid, std::int64_t now) {
  const std::string authorPath = PathIn(folder, kAuthorP12), distributorPath = PathIn(folder, kDistributorP12);
  // ReadSmallFile is used rather than ReadRequiredFile so that a missing file becomes NotForThisTv
  // instead of Unreadable.
  const std::optional<Bytes> author = ReadSmallFile(authorPath), distributor = ReadSmallFile(distributorPath);
  if (!author || !distributor)
    throw SigningError(SigningProblem::NotForThisTv, duid,
                       "the certificate folder " + folder + " holds no certificate pair");
  CertificatePair pair = LoadPair(authorPath, *author, distributorPath, *distributor, FolderPassword(folder), now);
  // The DUID is checked after LoadSigner, so a wrong password or a rejected certificate is
  // reported before a TV mismatch.
  if (!Lists(pair.distributor.certificate, duid))
    throw SigningError(SigningProblem::NotForThisTv, duid,
                       "the distributor certificate in " + distributorPath + " does not list this TV");
  return pair;
}

}  // namespace velmora::signing
