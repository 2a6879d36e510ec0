#include "user_key.h"

#include <algorithm>

#include "codec.h"
#include "platform.h"

namespace bridge {

namespace {

// The file's bytes (a key is small: a larger file is no key), or nullopt with the reason.
std::optional<std::string> readKeyFile(const std::string& path, std::string& reason) {
  plat::InputFile f;
  if (!f.open(path, reason)) return std::nullopt;
  std::string bytes(std::size_t(std::min<std::uint64_t>(f.size(), 64 * 1024)), '\0');
  std::size_t got = 0;
  while (std::size_t n = f.read(bytes.data() + got, bytes.size() - got)) got += n;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::unique_ptr<UserKey> UserKey::loadOrCreate(const std::string& path) {
  std::string reason;
  auto bytes = readKeyFile(path, reason);
  if (!bytes) {
    // Missing, most likely; creating it fails or leaves a file there that names the reason.
    keyfile::create(path);
    bytes = readKeyFile(path, reason);
    if (!bytes) keyfile::fail(path, reason);
  }
  return keyfile::parse(path, *bytes);
}

std::string userKeyPath() {
  std::string path = plat::getEnv("IU_KEY_FILE");
  return path.empty() ? keyfile::defaultPath() : path;
}

void keyfile::fail(const std::string& path, const std::string& why) {
  throw wire::Error("this PC's key '" + path + "': " + why);
}

}  // namespace bridge
