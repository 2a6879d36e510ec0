// Raw deflate (RFC 1951) decoding, for reading the entries of our own widget package where no
// zlib is at hand (the Windows installer links no compression library).
#pragma once

#include "Bytes.h"
#include "SigningError.h"

namespace velmora::signing {

class InflateError : public TextError {
 public:
  using TextError::TextError;
};

// The data of one deflate stream, which must produce exactly `size` bytes and end with its
// final block. Throws InflateError for a damaged or truncated stream, or any other size.
Bytes Inflate(ByteView stream, std::size_t size);

}  // namespace velmora::signing
