// The answer to a TV that asks for a key (AUTH) instead of its handshake: this user's key
// signs the TV's token; a TV that does not know the key asks again and is sent the public key,
// and its user has a bounded time to allow this PC on the TV's screen.
#pragma once

#include <chrono>
#include <string>

#include "codec.h"
#include "platform.h"

namespace bridge {

// Told once the TV was sent the public key, with how long the server now waits for the TV's
// user to allow this PC.
class AllowPrompt {
 public:
  virtual void waiting(std::chrono::milliseconds wait) = 0;

 protected:
  ~AllowPrompt() = default;
};

// Answers request (the TV's first AUTH) until the TV sends its CNXN, which is returned. Without
// a prompt the public key is not offered: only a TV that already knows the key lets us in.
// Throws wire::Failed of kind Handshake naming serial: the key cannot be used, the TV refused
// it, or its user did not allow this PC in time.
wire::Packet answerAuth(plat::Socket& s, const std::string& serial, wire::Packet request, AllowPrompt* prompt);

}  // namespace bridge
