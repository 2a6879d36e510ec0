// Random bytes from the system's generator, for the sign-in's state, passwords and boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::signin {

// Fills out with size bytes; throws signing::TextError when the system gives none.
void SystemRandom(std::uint8_t* out, std::size_t size);

}  // namespace velmora::signin
