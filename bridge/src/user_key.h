// This PC's key for TVs that ask for one (AUTH): RSA 2048, made once per user and kept in a file
// that only the user may read. The TV remembers the public key once its user allowed this PC,
// so the file is never made again while it exists. The system's own cryptography does the work:
// OpenSSL on Linux (user_key_openssl.cpp), CryptoAPI on Windows (user_key_win.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "public_key.h"

namespace bridge {

class UserKey {
 public:
  // The key in path (PKCS#1 PEM), made there first when the file does not exist. Throws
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

}  // namespace bridge
