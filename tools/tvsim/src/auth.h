// A TV that asks for a key (AUTH) before its handshake: it knows the public keys listed in a
// file, accepts a token signed by any of them, and takes a new public key once its user pressed
// Allow on its screen (after a set delay, or never), adding it to the file.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "codec.h"

namespace tvsim {

struct AuthConfig {
  std::string knownKeys;  // the file of keys this TV knows, one per line
  // Until its user allows a new key; nullopt: never.
  std::optional<std::chrono::milliseconds> confirmAfter = std::chrono::milliseconds(0);
  bool refuseEvery = false;  // knows no key and refuses every public key (the "auth" fault)
};

// Between the PC's CNXN and ours: the token, the PC's signatures and maybe its public key. True
// once the PC may in; false when the link ends here (the PC left, or broke the exchange, or the
// TV refused its key). fd is the link's socket, s its stream.
bool admitByKey(wire::ByteStream& s, int fd, const AuthConfig& config);

// The command line's "--auth known-keys=FILE", and "--auth-confirm-after SECONDS|never" (0 to
// 600) after it. Throw std::invalid_argument.
void parseAuthKeys(const std::string& value, std::optional<AuthConfig>& auth);
void parseAuthConfirmAfter(const std::string& value, std::optional<AuthConfig>& auth);

}  // namespace tvsim
