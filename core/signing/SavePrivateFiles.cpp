/*
 * Saves a set of files into the certificate folder in two stages: each is written under a hidden
 * ".name.new" path, and only once all are written are they renamed over their names, after which
 * the listed names are removed.
 */
#include "PrivateFiles.h"

#include "SigningError.h"

namespace velmora::signing {

void SavePrivateFiles(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& files,
                      const std::vector<std::string>& remove) {
  MakePrivateFolder(folder);
  // Every new file is written in full before the first old one is replaced.
  std::vector<std::string> staged;
  try {
    for (const auto& [name, content] : files) {
      staged.push_back(PathIn(folder, "." + name + ".new"));
      WritePrivateFile(folder, staged.back(), content);
    }
  } catch (const SigningError&) {
    // Every staged path is discarded, including the one whose write failed.
    for (const std::string& path : staged) DiscardFile(path);
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) MoveIntoPlace(folder, staged[i], PathIn(folder, files[i].first));
  for (const std::string& name : remove) RemoveFileIfPresent(folder, PathIn(folder, name));
}

}  // namespace velmora::signing
