/*
 * Backs NewKey and the PKCS#12 primitives with OpenSSL. OpenSslKey generates an RSA-2048 EVP_PKEY
 * at construction and derives the request data, the PKCS#8 export and SHA-256 signatures from it.
 * SystemPrimitives wraps SHA-256, AES-256-CBC and RAND_bytes as three lambdas. Each OpenSSL
 * failure becomes a signing::TextError through Fail, carrying OpenSSL's reason text.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "NewKey.h"
#include "SigningError.h"

namespace velmora::signin {

namespace {

[[noreturn]] void Fail(const char* what) {
  char reason[256] = "";
  // Reports the earliest error in OpenSSL's queue.
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw signing::TextError(std::string(what) + ": " + reason);
}

// Frees the pointer with Free when it leaves scope. Copying is deleted, so it is never freed
// twice.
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
    // The lambda captures this, so the RequestKey's signing function must not outlive this key.
    request.signSha256 = [this](std::span<const std::uint8_t> data) { return Sign(data); };
    return request;
  }

  Der PrivateKeyInfo() const override {
    Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key_.p));
    unsigned char* bytes = nullptr;
    const int size = info.p ? i2d_PKCS8_PRIV_KEY_INFO(info.p, &bytes) : 0;
    if (size <= 0) Fail("PKCS#8 encoding");
    Der der(bytes, bytes + size);
    // The buffer OpenSSL allocated is wiped before it is freed. Only the returned Der keeps the
    // key bytes.
    OPENSSL_clear_free(bytes, static_cast<size_t>(size));
    return der;
  }

 private:
  Der Number(const char* name) const {
    BIGNUM* n = nullptr;
    if (!EVP_PKEY_get_bn_param(key_.p, name, &n)) Fail("RSA key parameter");
    // BN_num_bytes gives the minimal big-endian length with no leading zero byte, so 65537 becomes
    // 01 00 01.
    Der bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return bytes;
  }

  Der Sign(std::span<const std::uint8_t> data) const {
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    size_t size = 0;
    // This first EVP_DigestSign, with a null buffer, only reports the largest signature size.
    if (!context.p || EVP_DigestSignInit(context.p, nullptr, EVP_sha256(), nullptr, key_.p) != 1 ||
        EVP_DigestSign(context.p, nullptr, &size, data.data(), data.size()) != 1)
      Fail("RSA-SHA256 signature");
    Der signature(size);
    if (EVP_DigestSign(context.p, signature.data(), &size, data.data(), data.size()) != 1) Fail("RSA-SHA256 signature");
    // Trims the buffer to the length actually written.
    signature.resize(size);
    return signature;
  }

  Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

}  // namespace

std::unique_ptr<NewKey> MakeNewKey() { return std::make_unique<OpenSslKey>(); }

const Pkcs12Primitives& SystemPrimitives() {
  // Built once at first use. C++ makes that initialisation thread-safe.
  static const Pkcs12Primitives primitives{
      [](std::span<const std::uint8_t> data) {
        Der digest(32);
        if (!EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha256(), nullptr)) Fail("SHA-256");
        return digest;
      },
      [](std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
        Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
        // PKCS#7 padding adds 1 to 16 bytes, so 32 bytes in give 48 out.
        Der out(data.size() + 16);
        int n = 0, last = 0;
        if (!context.p || key.size() != 32 || iv.size() != 16 ||
            EVP_EncryptInit_ex(context.p, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
            EVP_EncryptUpdate(context.p, out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
            EVP_EncryptFinal_ex(context.p, out.data() + n, &last) != 1)
          Fail("AES-256-CBC");
        out.resize(static_cast<size_t>(n + last));
        return out;
      },
      [](size_t count) {
        Der bytes(count);
        if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) Fail("random bytes");
        return bytes;
      }};
  return primitives;
}

}  // namespace velmora::signin
