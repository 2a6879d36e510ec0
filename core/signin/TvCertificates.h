// The one call a front end makes when a TV needs a widget signed for it and the user agreed to
// sign in: the Samsung account's sign-in in the browser, keys and requests made on this PC, the
// certificate service's answers checked, then the pair stored in the user's certificate folder.
// A failed run leaves the folder as it was.
#pragma once

#include <string>

#include "CertService.h"

namespace velmora::signin {

// What the front end does meanwhile.
class SignInHost {
 public:
  virtual ~SignInHost() = default;
  // What is awaited, for the status or the terminal (UTF-8). Its first line is what a status
  // line shows; a second one, for a terminal, names the address to open.
  virtual void Show(const std::string& text) = 0;
  // Asked about ten times a second while the run waits: the window dispatches its messages
  // here, the terminal looks for Ctrl-C. False ends the run (Cancelled); nothing is stored.
  virtual bool KeepWaiting() = 0;
  // The browser did not start: the text tells the user to open the address by hand and names
  // it on its second line. The window shows it in a box (its text can be copied); the terminal
  // prints it. The wait for the sign-in begins once it returns.
  virtual void OpenByHand(const std::string& text) = 0;
};

struct TvCertificatesResult {
  enum class Kind {
    Made,             // the folder holds a pair listing the DUID
    PortTaken,        // another program listens on 127.0.0.1:4794 (detail: the address)
    ListenFailed,     // the listener could not start (detail: the system's words)
    TimedOut,         // the sign-in was not finished within the limit
    Cancelled,        // the window was closed or Ctrl-C pressed
    MalformedCode,    // the browser brought our state with a code we cannot read
    NameNotResolved,  // the service's name does not resolve (detail: the host)
    NoConnection,     // no network or nothing answers (detail: the stack's words)
    Tls,              // the secure connection failed (detail: the stack's words)
    ServiceTimedOut,  // the service did not answer in time
    ServiceRefused,   // the service's error (service holds it)
    BadAnswer,        // the answer cannot be used: not our key, not this DUID, no known CA (detail)
    KeyFailed,        // the system could not make a key or a PKCS#12 file (detail)
    FolderNotSaved,   // the certificate folder could not be read or written (detail)
  } kind = Kind::Made;
  std::string detail;
  ServiceError service;
  std::string folder;       // the certificate folder
  bool authorKept = false;  // Made: the stored author certificate was kept
};

// duid: the TV's (already checked as the TV gave it). lang: kRussian or kEnglish, for the
// browser's page and the host's lines. The folder is DefaultCertificateFolder().
TvCertificatesResult MakeTvCertificates(const std::string& duid, int lang, SignInHost& host);

// What happened and what to do, in the user's language (UTF-8); for Made, the done line.
std::string ExplainSignIn(const TvCertificatesResult& result, int lang);

}  // namespace velmora::signin
