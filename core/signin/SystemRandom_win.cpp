// rand_s is the C runtime's face of RtlGenRandom, the system's generator.
#define _CRT_RAND_S
#include <stdlib.h>

#include "SigningError.h"
#include "SystemRandom.h"

namespace velmora::signin {

void SystemRandom(std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    if (rand_s(&value) != 0) throw signing::TextError("the system gave no random bytes");
    out[i] = static_cast<std::uint8_t>(value);
  }
}

}  // namespace velmora::signin
