// Every refusal of the signing library: what went wrong (for the front ends to pick their own
// words in either language), the file or DUID it is about, and an English detail for logs.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora::signing {

enum class SigningProblem {
  NotForThisTv,    // no certificate in the folder lists this TV's DUID (subject: the DUID)
  NoDuid,          // the distributor certificate lists no DUID at all (subject: the file)
  Expired,         // a certificate's validity ended (subject: the file)
  NotYetValid,     // a certificate's validity has not begun (subject: the file)
  WrongPassword,   // the password does not open the file (subject: the file)
  KeyMismatch,     // the private key belongs to none of the file's certificates (subject: the file)
  Unreadable,      // missing, not PKCS#12, no key, a damaged certificate (subject: the file)
  NoIssuer,        // neither the file nor Samsung's CAs issued the certificate (subject: the file)
  BadPackage,      // the package to sign is not a widget archive we can re-sign (subject: what)
  FolderNotSaved,  // the certificate folder could not be written (subject: the folder)
};

class SigningError : public std::runtime_error {
 public:
  SigningError(SigningProblem problem, std::string subject, const std::string& detail)
      : std::runtime_error(subject + ": " + detail), problem(problem), subject(std::move(subject)) {}

  SigningProblem problem;
  std::string subject;
};

}  // namespace velmora::signing
