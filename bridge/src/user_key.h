// This PC's key for TVs that ask for one (AUTH): RSA 2048, made once per user and kept in a file
// that only the user may read. The TV remembers the public key once its user allowed this PC,
// so the file is never made again while it exists. The system's own cryptography does the work:
// OpenSSL on Linux (user_key_openssl.cpp), CryptoAPI on Windows (user_key_win.cpp). The file is
// what CryptoAPI exports, a private key blob (PRIVATEKEYBLOB: little-endian RSA 2048 parts behind
// a 20-byte header), which OpenSSL reads and writes as well: one user's file serves both builds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "public_key.h"

namespace bridge {

class UserKey {
 public:
  // The key in path, made there first when the file does not exist. Throws
  // wire::Error naming the file and the reason when it cannot be read, made or used.
  static std::unique_ptr<UserKey> loadOrCreate(const std::string& path);
  virtual ~UserKey() = default;

  // RSA PKCS#1 v1.5 signature of a TV's token taken as a SHA-1 digest, big-endian, as the TV
  // checks it. Throws wire::Error.
  virtual std::string signToken(std::string_view token) const = 0;
  const wire::RsaPublicKey& publicKey() const { return public_; }

 protected:
  explicit UserKey(wire::RsaPublicKey key) : public_(std::move(key)) {}

 private:
  wire::RsaPublicKey public_;
};

// Where the key is kept: IU_KEY_FILE when set, else %APPDATA%\Velmora\iu.key on Windows and
// ~/.config/velmora-installer/iu.key elsewhere. Throws wire::Error when neither can be named.
std::string userKeyPath();
// user@host, as the TV shows this PC beside its key.
std::string userAtHost();

// What each system's file defines for the shared half (user_key.cpp); all throw wire::Error.
namespace keyfile {
// Makes a key and puts it at path, readable by the user alone, unless a file is there.
void create(const std::string& path);
// The key in the file's text.
std::unique_ptr<UserKey> parse(const std::string& path, const std::string& text);
// The user's own key file, when IU_KEY_FILE names none.
std::string defaultPath();
// The error for the file.
[[noreturn]] void fail(const std::string& path, const std::string& why);
}  // namespace keyfile

}  // namespace bridge
