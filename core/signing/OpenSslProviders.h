// OpenSSL (Linux builds) only: what both the installer's cryptography and the build's packer need
// before they open PKCS#12 files.
#pragma once

namespace velmora::signing {

// PKCS#12 files from the platform's certificate tools use the old PBE-SHA1-RC2/3DES schemes,
// which OpenSSL 3 keeps in its "legacy" provider. Loads it (and the default one beside it)
// once; if it is missing, such files fail later with OpenSSL's own "unsupported" message.
void LoadOpenSslProviders();

}  // namespace velmora::signing
