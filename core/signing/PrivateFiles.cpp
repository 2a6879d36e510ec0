/*
 * Wraps ReadSmallFile so that a missing file throws an Unreadable SigningError instead of giving
 * nullopt.
 */
#include "PrivateFiles.h"

#include "SigningError.h"

namespace velmora::signing {

Bytes ReadRequiredFile(const std::string& path) {
  std::optional<Bytes> bytes = ReadSmallFile(path);
  if (!bytes) throw SigningError(SigningProblem::Unreadable, path, "there is no such file");
  return std::move(*bytes);
}

}  // namespace velmora::signing
