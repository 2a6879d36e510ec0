#include "CertificateFolder.h"

#include "PrivateFiles.h"
#include "SigningError.h"

#include <algorithm>

namespace velmora::signing {
namespace {

Bytes ReadRequired(const std::string& path) {
  std::optional<Bytes> bytes = ReadSmallFile(path);
  if (!bytes) throw SigningError(SigningProblem::Unreadable, path, "there is no such file");
  return std::move(*bytes);
}

std::string FolderPassword(const std::string& folder) {
  const std::optional<Bytes> file = ReadSmallFile(PathIn(folder, kPasswordFile));
  return file ? PasswordLine(*file) : std::string();
}

bool Lists(const Certificate& certificate, const std::string& duid) {
  return std::find(certificate.deviceIds.begin(), certificate.deviceIds.end(), duid) != certificate.deviceIds.end();
}

CertificatePair LoadPair(const std::string& authorPath, const Bytes& author, const std::string& distributorPath,
                         const Bytes& distributor, const std::string& password, std::int64_t now) {
  return {LoadSigner(author, password, authorPath, now), LoadSigner(distributor, password, distributorPath, now)};
}

}  // namespace

std::string PasswordLine(ByteView file) {
  std::string text(file.begin(), file.end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

CertificatePair LoadCertificatePair(const std::string& folder, std::int64_t now) {
  const std::string authorPath = PathIn(folder, kAuthorP12), distributorPath = PathIn(folder, kDistributorP12);
  return LoadPair(authorPath, ReadRequired(authorPath), distributorPath, ReadRequired(distributorPath),
                  FolderPassword(folder), now);
}

CertificatePair LoadCertificatesForTv(const std::string& folder, const std::string& duid, std::int64_t now) {
  const std::string authorPath = PathIn(folder, kAuthorP12), distributorPath = PathIn(folder, kDistributorP12);
  const std::optional<Bytes> author = ReadSmallFile(authorPath), distributor = ReadSmallFile(distributorPath);
  if (!author || !distributor)
    throw SigningError(SigningProblem::NotForThisTv, duid,
                       "the certificate folder " + folder + " holds no certificate pair");
  CertificatePair pair = LoadPair(authorPath, *author, distributorPath, *distributor, FolderPassword(folder), now);
  if (!Lists(pair.distributor.certificate, duid))
    throw SigningError(SigningProblem::NotForThisTv, duid,
                       "the distributor certificate in " + distributorPath + " does not list this TV");
  return pair;
}

void ImportCertificates(const std::string& authorP12, const std::string& distributorP12, const std::string& password,
                        const std::string& folder, std::int64_t now) {
  Bytes author = ReadRequired(authorP12), distributor = ReadRequired(distributorP12);
  const CertificatePair pair = LoadPair(authorP12, author, distributorP12, distributor, password, now);
  if (pair.distributor.certificate.deviceIds.empty())
    throw SigningError(SigningProblem::NoDuid, distributorP12, "the distributor certificate lists no TV (DUID)");
  std::vector<std::pair<std::string, Bytes>> files = {{kAuthorP12, std::move(author)},
                                                      {kDistributorP12, std::move(distributor)}};
  std::vector<std::string> remove;
  const std::string passwordLine = password + "\n";
  if (password.empty())
    remove.push_back(kPasswordFile);
  else
    files.emplace_back(kPasswordFile, Bytes(passwordLine.begin(), passwordLine.end()));
  SavePrivateFiles(folder, files, remove);
}

}  // namespace velmora::signing
