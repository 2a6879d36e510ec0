// The installer's own std::__throw_* functions (runtime/container_errors.cpp) against the
// library's: each misuse below must still throw, be caught as std::exception (as the window
// layer catches), and carry the library's text. Linked like the installer: no test framework,
// which would bring the library's copies back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  void (*misuse)();
  const char* what;
};

// Volatile, so that the compiler cannot see the misuse coming.
volatile std::size_t huge = static_cast<std::size_t>(-1);
volatile std::size_t too_many_ints = PTRDIFF_MAX / sizeof(int) + 1;
const char* volatile null_text = nullptr;

const Case cases[] = {
    {"substr past the end", [] { (void)std::string("abc").substr(5); },
     "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
    {"wstring at", [] { (void)std::wstring(L"ab").at(7); },
     "basic_string::at: __n (which is 7) >= this->size() (which is 2)"},
    {"vector at", [] { (void)std::vector<int>(4).at(12345678901); },
     "vector::_M_range_check: __n (which is 12345678901) >= this->size() (which is 4)"},
    {"vector reserve", [] { std::vector<int>().reserve(huge); }, "vector::reserve"},
    {"string reserve", [] { std::string().reserve(huge); }, "basic_string::_M_create"},
    {"string from null", [] { std::string s(null_text); }, "basic_string: construction from null is not valid"},
    {"allocation over the largest object", [] { (void)std::allocator<int>().allocate(too_many_ints); },
     "std::bad_alloc"},
    {"allocation over the address space", [] { (void)std::allocator<int>().allocate(huge); },
     "std::bad_array_new_length"},
};

}  // namespace

int main() {
  int failures = 0;
  for (const Case& c : cases) {
    try {
      c.misuse();
      std::printf("%s: nothing thrown, want \"%s\"\n", c.name, c.what);
      ++failures;
    } catch (const std::exception& e) {
      if (std::strcmp(e.what(), c.what) != 0) {
        std::printf("%s: what() is \"%s\", want \"%s\"\n", c.name, e.what(), c.what);
        ++failures;
      }
    }
  }
  if (failures == 0) {
    std::printf("container errors: %zu cases as the library has them\n", std::size(cases));
  }
  return failures == 0 ? 0 : 1;
}
