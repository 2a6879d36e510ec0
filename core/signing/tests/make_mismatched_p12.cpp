// Writes a PKCS#12 file whose key belongs to none of its certificates, as a damaged export can
// be. The openssl command refuses to make one, so it is put together from its parts here.
//
//   make_mismatched_p12 OUT.p12 PASSWORD KEY.pem CERT.pem...
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s OUT.p12 PASSWORD KEY.pem CERT.pem...\n", argv[0]);
    return 2;
  }
  const char* password = argv[2];
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  STACK_OF(PKCS7)* safes = nullptr;
  FILE* keyFile = std::fopen(argv[3], "r");
  EVP_PKEY* key = keyFile ? PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
  if (!key) return 1;
  for (int i = 4; i < argc; ++i) {
    FILE* certFile = std::fopen(argv[i], "r");
    X509* cert = certFile ? PEM_read_X509(certFile, nullptr, nullptr, nullptr) : nullptr;
    if (!cert || !PKCS12_add_cert(&bags, cert)) return 1;
  }
  if (!PKCS12_add_safe(&safes, bags, -1, 0, password)) return 1;
  bags = nullptr;
  if (!PKCS12_add_key(&bags, key, 0, PKCS12_DEFAULT_ITER, -1, password) ||
      !PKCS12_add_safe(&safes, bags, -1, 0, password))
    return 1;
  PKCS12* p12 = PKCS12_add_safes(safes, 0);
  if (!p12 || !PKCS12_set_mac(p12, password, -1, nullptr, 0, PKCS12_DEFAULT_ITER, nullptr)) return 1;
  FILE* out = std::fopen(argv[1], "wb");
  return out && i2d_PKCS12_fp(out, p12) == 1 && std::fclose(out) == 0 ? 0 : 1;
}
