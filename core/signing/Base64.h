// Base64 (RFC 4648, with padding) as the widget's signature files write it.
#pragma once

#include "Bytes.h"

#include <string>

namespace velmora::signing {

// One line, no line breaks.
std::string Base64(ByteView data);

// Cut into lines of 76 characters joined by "\n", no newline after the last line (the layout of
// SignatureValue and X509Certificate in the signature files).
std::string Base64Wrapped76(ByteView data);

}  // namespace velmora::signing
