// The C++ library of the win32 thread model reads both of its clocks from the time of day, so
// that its steady clock would jump with the system time and every deadline with it. The
// shipped programs define the two here instead, under the library's own names (the library's
// object holds both, so it stays out of the link whole): the steady clock from the performance
// counter, the system clock from the system time.
#include <windows.h>

#include <chrono>

namespace std::chrono {

steady_clock::time_point steady_clock::now() noexcept {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  // Whole seconds and the rest apart, so that the nanoseconds cannot overflow.
  const long long seconds = count.QuadPart / frequency.QuadPart;
  const long long rest = count.QuadPart % frequency.QuadPart;
  return time_point(std::chrono::seconds(seconds) + nanoseconds(rest * 1000000000 / frequency.QuadPart));
}

system_clock::time_point system_clock::now() noexcept {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  // FILETIME counts 100 ns steps from 1601.
  constexpr long long k1970 = 116444736000000000;
  const long long ticks =
      static_cast<long long>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
  return time_point(duration_cast<duration>(nanoseconds((ticks - k1970) * 100)));
}

}  // namespace std::chrono
