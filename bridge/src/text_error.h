// Errors described by their text alone. Not std::runtime_error or std::invalid_argument: their
// constructors link the C++ library's old reference-counted string, and more, into iu.exe, which
// the installer carries (see runtime/container_errors.cpp).
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace bridge {

class TextError : public std::exception {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A command line or a setting the tool does not take; the text tells its user why.
class UsageError : public TextError {
 public:
  using TextError::TextError;
};

}  // namespace bridge
