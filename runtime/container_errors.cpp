// The C++ library raises its containers' errors through std::__throw_* functions that all live in
// one object of the library. Linking it for any one of them brings every standard exception's
// constructor, and with them the old reference-counted string and std::random_device: about
// 50 KB of the installer's download. The installer defines the ones it uses here instead; no code
// of ours catches these by their standard type, only as std::exception, whose what() is the
// library's text. A new container call that needs another one of them makes the link fail with
// "multiple definition": add it here.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>

namespace {

// The library's messages are short fixed texts with at most two numbers in them.
class ContainerError : public std::exception {
 public:
  explicit ContainerError(const char* text) { Append(text); }

  // The library's own formatter understands %s, %zu and %% only; so does this one.
  ContainerError(const char* format, std::va_list args) {
    for (const char* p = format; *p != '\0'; ++p) {
      if (p[0] == '%' && p[1] == 's') {
        Append(va_arg(args, const char*));
        ++p;
      } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
        AppendNumber(va_arg(args, std::size_t));
        p += 2;
      } else if (p[0] == '%' && p[1] == '%') {
        Append("%");
        ++p;
      } else {
        const char one[2] = {*p, '\0'};
        Append(one);
      }
    }
  }

  const char* what() const noexcept override { return text_; }

 private:
  void Append(const char* s) {
    while (*s != '\0' && length_ + 1 < sizeof text_) {
      text_[length_++] = *s++;
    }
    text_[length_] = '\0';
  }

  void AppendNumber(std::size_t n) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    Append(p);
  }

  char text_[256] = {};
  std::size_t length_ = 0;
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }

void __throw_bad_array_new_length() { throw bad_array_new_length(); }

void __throw_length_error(const char* text) { throw ContainerError(text); }

void __throw_logic_error(const char* text) { throw ContainerError(text); }

void __throw_out_of_range_fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ContainerError error(format, args);
  va_end(args);
  throw error;
}

}  // namespace std
