// Samsung's published CAs for TV developers' certificates (samsung-ca/*.der, public
// certificates), built into the programs: the issuer of a user's certificate when its PKCS#12
// file does not carry it.
#pragma once

#include "Bytes.h"

#include <vector>

namespace velmora::signing {

// DER, in no particular order; two generations share a subject name, so a certificate's issuer
// is found by verifying its signature, never by name.
const std::vector<ByteView>& SamsungCas();

}  // namespace velmora::signing
