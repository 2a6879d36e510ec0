#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "NewKey.h"

namespace velmora::signin {

namespace {

[[noreturn]] void Fail(const char* what) {
  char reason[256] = "";
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw std::runtime_error(std::string(what) + ": " + reason);
}

template <typename T, void (*Free)(T*)>
struct Owned {
  T* p;
  explicit Owned(T* value) : p(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Free(p); }
};

class OpenSslKey : public NewKey {
 public:
  OpenSslKey() : key_(EVP_RSA_gen(2048)) {
    if (!key_.p) Fail("RSA key generation");
  }

  RequestKey ForRequests() const override {
    RequestKey request;
    request.modulus = Number(OSSL_PKEY_PARAM_RSA_N);
    request.exponent = Number(OSSL_PKEY_PARAM_RSA_E);
    request.signSha256 = [this](std::span<const std::uint8_t> data) { return Sign(data); };
    return request;
  }

  Der Pkcs12(const std::vector<Der>& certificates, const std::string& password) const override {
    if (certificates.empty()) throw std::invalid_argument("a PKCS#12 file needs the key's certificate");
    std::vector<X509*> parsed;
    Owned<STACK_OF(X509), FreeStack> cas(sk_X509_new_null());
    for (const Der& der : certificates) {
      const unsigned char* p = der.data();
      X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (!certificate) Fail("a certificate for the PKCS#12 file");
      parsed.push_back(certificate);
      if (parsed.size() > 1) sk_X509_push(cas.p, certificate);
    }
    // OpenSSL 3's defaults: AES-256-CBC with PBKDF2 for key and certificates, a SHA-256 MAC.
    Owned<PKCS12, PKCS12_free> file(PKCS12_create(password.c_str(), nullptr, key_.p, parsed[0], cas.p, 0, 0, 0, 0, 0));
    // The stack holds the CAs without owning them: every certificate is freed once, here.
    for (X509* certificate : parsed) X509_free(certificate);
    if (!file.p) Fail("PKCS#12 file");
    unsigned char* bytes = nullptr;
    const int size = i2d_PKCS12(file.p, &bytes);
    if (size <= 0) Fail("PKCS#12 encoding");
    Der der(bytes, bytes + size);
    OPENSSL_free(bytes);
    return der;
  }

 private:
  static void FreeStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

  Der Number(const char* name) const {
    BIGNUM* n = nullptr;
    if (!EVP_PKEY_get_bn_param(key_.p, name, &n)) Fail("RSA key parameter");
    Der bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return bytes;
  }

  Der Sign(std::span<const std::uint8_t> data) const {
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    size_t size = 0;
    if (!context.p || EVP_DigestSignInit(context.p, nullptr, EVP_sha256(), nullptr, key_.p) != 1 ||
        EVP_DigestSign(context.p, nullptr, &size, data.data(), data.size()) != 1)
      Fail("RSA-SHA256 signature");
    Der signature(size);
    if (EVP_DigestSign(context.p, signature.data(), &size, data.data(), data.size()) != 1) Fail("RSA-SHA256 signature");
    signature.resize(size);
    return signature;
  }

  Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

}  // namespace

std::unique_ptr<NewKey> MakeNewKey() { return std::make_unique<OpenSslKey>(); }

}  // namespace velmora::signin
