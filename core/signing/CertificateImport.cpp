// Filling the certificate folder from a pair the user names (velmora-install
// --import-certificates); apart from the folder's reading, so the window links none of it.
#include "CertificateFolder.h"
#include "PrivateFiles.h"

namespace velmora::signing {
std::vector<std::string> ImportCertificates(const std::string& authorP12, const std::string& distributorP12,
                                            const std::string& password, const std::string& folder, std::int64_t now) {
  // Everything is checked before the folder is touched.
  Bytes author = ReadRequiredFile(authorP12), distributor = ReadRequiredFile(distributorP12);
  LoadSigner(author, password, authorP12, now);
  std::vector<std::string> duids = LoadSigner(distributor, password, distributorP12, now).certificate.deviceIds;
  if (duids.empty())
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
  return duids;
}

}  // namespace velmora::signing
