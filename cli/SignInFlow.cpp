/*
 * Asks on the terminal whether to sign in, runs the certificate sign-in with its messages on
 * standard output, and turns the outcome into a SignInEnd. A stop signal is checked before the
 * question, polled while the answer is read, and heeded through KeepWaiting during the sign-in,
 * ending with 128 plus the signal.
 */
#include "SignInFlow.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Posix.h"
#include "Texts.h"
#include "TvCertificates.h"

namespace cli {

namespace {

using velmora::signin::TvCertificatesResult;

void Print(const std::string& text) {
  // Flushed at once, so each line shows before a long wait.
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The sign-in's lines on the terminal; a stop signal ends the wait.
class TerminalSignInHost : public velmora::signin::SignInHost {
 public:
  void Show(const std::string& text) override { Print(text); }
  // Returning false makes the sign-in give up once any stop signal has arrived.
  bool KeepWaiting() override { return StopSignal() == 0; }
  void OpenByHand(const std::string& text) override { Print(text); }
};

enum class Answer { Yes, No, Stopped };

// One line of the terminal's input; a stop signal while it waits is an answer of its own.
Answer AskYesNo(const std::string& question) {
  std::fputs(question.c_str(), stdout);
  std::fflush(stdout);
  std::string line;
  for (;;) {
    if (StopSignal() != 0) {
      std::fputs("\n", stdout);
      return Answer::Stopped;
    }
    pollfd input{0, POLLIN, 0};
    // Polling in 100 ms slices bounds how long a stop signal goes unnoticed while the user types
    // nothing.
    if (::poll(&input, 1, 100) <= 0) continue;  // the bound, or a signal: look at the flag again
    char c;
    const ssize_t got = ::read(0, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input or a read error ends the line with what was typed so far.
    if (got <= 0 || c == '\n') break;
    line += c;
  }
  // y, yes, д, да in either case.
  for (const char* yes : {"y", "Y", "yes", "Yes", "YES", "д", "Д", "да", "Да", "ДА"})
    if (line == yes) return Answer::Yes;
  // Anything else is a no, including an empty line or one with trailing spaces or a carriage
  // return.
  return Answer::No;
}

int StatusOf(TvCertificatesResult::Kind kind) {
  using Kind = TvCertificatesResult::Kind;
  switch (kind) {
    case Kind::Made: return 0;
    // This follows the shell's convention, so SIGINT (2) gives 130.
    case Kind::Cancelled: return 128 + StopSignal();
    case Kind::PortTaken:
    case Kind::ListenFailed:
    case Kind::TimedOut:
    case Kind::MalformedCode: return kSignInNotFinished;
    case Kind::NameNotResolved:
    case Kind::NoConnection:
    case Kind::Tls:
    case Kind::ServiceTimedOut:
    case Kind::ServiceRefused:
    case Kind::BadAnswer: return kServiceFailed;
    case Kind::KeyFailed:
    case Kind::FolderNotSaved: return kNotStored;
  }
  return kNotStored;
}

}  // namespace

SignInEnd OfferSignIn(const std::string& duid, bool agreed, int lang) {
  // A signal that came before anything was asked ends the run without a question.
  if (StopSignal() != 0) return {SignInEnd::Kind::Ended, 128 + StopSignal()};
  if (!agreed) {
    // A default SignInEnd is Declined with status 0, so the diagnosed cause stands.
    if (::isatty(0) != 1 || ::isatty(1) != 1) return {};
    switch (AskYesNo(Say(txtAskSignIn, lang, duid))) {
      case Answer::Yes: break;
      case Answer::No: return {};
      case Answer::Stopped: Print(Say(txtStopped, lang)); return {SignInEnd::Kind::Ended, 128 + StopSignal()};
    }
  }
  TerminalSignInHost host;
  const TvCertificatesResult made = velmora::signin::MakeTvCertificates(duid, lang, host);
  Print(velmora::signin::ExplainSignIn(made, lang));
  if (made.kind == TvCertificatesResult::Kind::Made) return {SignInEnd::Kind::Made, 0};
  return {SignInEnd::Kind::Ended, StatusOf(made.kind)};
}

}  // namespace cli
