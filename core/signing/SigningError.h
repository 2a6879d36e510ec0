// Every refusal of the signing library: what went wrong (for the front ends to pick their own
// words in either language), the file or DUID it is about, and an English detail for logs.
#pragma once

#include <exception>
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
  SystemFailed,    // the system's cryptography failed or is missing (subject: what failed)
};

// An error described by its text alone. Not std::runtime_error: its constructor would link the
// library's old string and more into the Windows installer (see runtime/container_errors.cpp).
class TextError : public std::exception {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

class SigningError : public TextError {
 public:
  SigningError(SigningProblem problem, std::string subject, const std::string& detail)
      : TextError(subject + ": " + detail), problem(problem), subject(std::move(subject)) {}

  SigningProblem problem;
  std::string subject;
};

}  // namespace velmora::signing
