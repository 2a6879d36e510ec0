// The listener the browser comes back to after the sign-in: 127.0.0.1, the redirect's port. It
// takes exactly one request that carries our state; everything else is answered and the wait
// goes on, while the front end keeps its window answering (or its terminal's Ctrl-C) through
// keepWaiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Callback.h"
#include "Loopback.h"

namespace velmora::signin {

struct CallbackOutcome {
  enum class Kind { Accepted, Malformed, TimedOut, Cancelled, Failed } kind = Kind::Failed;
  SignInAccount account;  // Accepted
  std::string error;      // Failed: the system's words
};

class CallbackListener {
 public:
  CallbackListener() = default;
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;
  ~CallbackListener();

  // Listens before the browser is sent there, so that no answer can come too early.
  loopback::ListenResult Open(std::uint16_t port);

  // Serves requests until one brings our state, limit passes, or keepWaiting (asked about ten
  // times a second) says no. lang: the pages' language (kRussian or kEnglish).
  CallbackOutcome Wait(std::string_view state, int lang, std::chrono::milliseconds limit,
                       const std::function<bool()>& keepWaiting);

 private:
  loopback::Socket listener_ = loopback::kNoSocket;
};

}  // namespace velmora::signin
