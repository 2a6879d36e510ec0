// Raw deflate (RFC 1951) decoding, for reading the entries of our own widget package where no
// zlib is at hand (the Windows installer links no compression library).
#pragma once

#include "Bytes.h"

#include <stdexcept>

namespace velmora::signing {

class InflateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data of one deflate stream, which must produce exactly `size` bytes and end with its
// final block. Throws InflateError for a damaged or truncated stream, or any other size.
Bytes Inflate(ByteView stream, std::size_t size);

}  // namespace velmora::signing
