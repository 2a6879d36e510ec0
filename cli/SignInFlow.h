// velmora-install's offer to make the certificates for a TV that installs only a widget signed
// for it: the question on a terminal (or --sign-in), the Samsung account's sign-in with its lines
// on the terminal, and what became of it.
#pragma once

#include <string>

namespace cli {

// The exit statuses of a sign-in that made no certificates (the others are in main.cpp).
enum SignInStatus {
  kSignInNotFinished = 14,  // no sign-in came back: the limit passed, port 4794 taken, an unreadable answer
  kServiceFailed = 15,      // Samsung's certificate service refused, failed or could not be reached
  kNotStored = 16,          // this PC could not make the keys or store the certificates
};

struct SignInEnd {
  enum class Kind {
    Declined,  // not asked (no terminal, no --sign-in) or answered no: the cause stands
    Made,      // the folder holds certificates for the TV: install again
    Ended,     // the sign-in failed or a stop signal came: exit with status
  } kind = Kind::Declined;
  int status = 0;
};

// duid: the TV's, from the run. agreed: --sign-in was given, so nothing is asked. Asks only when
// both standard input and output are terminals; Ctrl-C (any stop signal) at the question or
// during the sign-in ends with 128 + the signal.
SignInEnd OfferSignIn(const std::string& duid, bool agreed, int lang);

}  // namespace cli
