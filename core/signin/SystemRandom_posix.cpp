#include <unistd.h>

#include <algorithm>

#include "SigningError.h"
#include "SystemRandom.h"

namespace velmora::signin {

void SystemRandom(std::uint8_t* out, std::size_t size) {
  // getentropy gives at most 256 bytes a call.
  for (std::size_t done = 0; done < size;) {
    const std::size_t part = std::min<std::size_t>(size - done, 256);
    if (::getentropy(out + done, part) != 0) throw signing::TextError("the system gave no random bytes");
    done += part;
  }
}

}  // namespace velmora::signin
