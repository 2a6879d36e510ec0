/*
 * Implements Crypto.h on OpenSSL. OpenPkcs12 parses the PKCS#12 DER, checks its MAC against the
 * password and decrypts it. It returns DER copies of the certificates and the key wrapped in
 * OpenSslKey, which signs RSA-SHA256 with PKCS#1 v1.5 padding. Sha256 and IsSignedBy are one-shot
 * wrappers. Every OpenSSL object sits in Owned, so it is freed by its matching function. Each path
 * that can leave entries on OpenSSL's error queue either reads it through LastError or clears it,
 * so a stale error never shows up in a later message.
 */
#include "Crypto.h"

#include "OpenSslProviders.h"
#include "SigningError.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace velmora::signing {
namespace {

// Has one overload per OpenSSL type, so Owned<T> picks the right free function from T alone.
struct OpenSslFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// Reports the oldest queued error and discards the rest. With an empty queue the fallback text is
// returned.
std::string LastError() {
  const unsigned long code = ERR_get_error();
  char text[256] = "unknown OpenSSL error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// i2d_X509 allocates the buffer when given a null pointer, and that buffer is copied and then
// freed. An encoding failure gives empty bytes.
Bytes Der(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return {};
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// Gives null for malformed DER. The queue is cleared because callers turn that case into false
// rather than an error message.
Owned<X509> ParseX509(ByteView der) {
  const unsigned char* p = der.data();
  Owned<X509> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  return x;
}

class OpenSslKey : public PrivateKey {
 public:
  explicit OpenSslKey(EVP_PKEY* key) : key_(key) {}

  // The first EVP_DigestSign, with a null buffer, only sets length to the largest possible
  // signature. The second call writes the signature and may shorten it, hence the resize. pctx
  // belongs to ctx and is not freed separately.
  Bytes SignSha256(ByteView data) const override {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    std::size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
      throw SigningError(SigningProblem::SystemFailed, "OpenSSL",
                         "cannot start an RSA-SHA256 signature: " + LastError());
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
      throw SigningError(SigningProblem::SystemFailed, "OpenSSL", "RSA-SHA256 signing failed: " + LastError());
    signature.resize(length);
    return signature;
  }

  // Reading "n" fails for a key that is not RSA, which gives empty bytes as Certificate.rsaModulus
  // does. BN_bn2bin writes the minimal big-endian form, so the result compares byte for byte with
  // the certificate's modulus.
  Bytes Modulus() const override {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key_.get(), "n", &raw) != 1) {
      ERR_clear_error();
      return {};
    }
    Owned<BIGNUM> n(raw);
    Bytes out(static_cast<std::size_t>(BN_num_bytes(n.get())));
    BN_bn2bin(n.get(), out.data());
    return out;
  }

 private:
  Owned<EVP_PKEY> key_;
};

}  // namespace

Pkcs12Contents OpenPkcs12(ByteView bytes, const std::string& password, const std::string& file) {
  LoadOpenSslProviders();
  const unsigned char* p = bytes.data();
  Owned<PKCS12> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) throw SigningError(SigningProblem::Unreadable, file, "not a PKCS#12 file (" + LastError() + ")");

  // An empty password may have been encoded as "no password" or as an empty string.
  const char* pass = password.c_str();
  // For example, with password "" and a MAC made under "no password", the first check fails. The
  // empty password then allows the NULL check, which passes, so pass becomes nullptr for
  // PKCS12_parse. A non-empty wrong password throws at once. Without a MAC nothing is checked
  // here, and a wrong password surfaces as Unreadable from PKCS12_parse.
  if (PKCS12_mac_present(p12.get()) && PKCS12_verify_mac(p12.get(), pass, -1) != 1) {
    if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
      ERR_clear_error();
      throw SigningError(SigningProblem::WrongPassword, file, "the password does not open it");
    }
    pass = nullptr;
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  // On success, PKCS12_parse hands the key, the leaf certificate and the other certificates to the
  // caller to free.
  if (PKCS12_parse(p12.get(), pass, &key, &certificate, &others) != 1)
    throw SigningError(SigningProblem::Unreadable, file, "cannot decrypt it: " + LastError());

  Pkcs12Contents contents;
  // OpenSslKey takes ownership of key and frees it through Owned.
  if (key) contents.key = std::make_unique<OpenSslKey>(key);
  // The leaf certificate comes first, then the others in stack order.
  if (certificate) contents.certificates.push_back(Der(certificate));
  X509_free(certificate);
  for (int i = 0; others && i < sk_X509_num(others); ++i)
    contents.certificates.push_back(Der(sk_X509_value(others, i)));
  sk_X509_pop_free(others, X509_free);
  return contents;
}

Bytes Sha256(ByteView data) {
  Bytes digest(32);
  unsigned int length = 0;
  // The one-shot digest writes at most 32 bytes into digest, and any other length is treated as
  // failure.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
    throw SigningError(SigningProblem::SystemFailed, "OpenSSL", "SHA-256 failed: " + LastError());
  return digest;
}

bool IsSignedBy(ByteView certificate, ByteView issuer) {
  Owned<X509> subject = ParseX509(certificate), signer = ParseX509(issuer);
  if (!subject || !signer) return false;
  // The public key is borrowed from signer and must not be freed. Every parse or verify failure
  // becomes false rather than an exception.
  EVP_PKEY* key = X509_get0_pubkey(signer.get());
  const bool verified = key && X509_verify(subject.get(), key) == 1;
  ERR_clear_error();
  return verified;
}

}  // namespace velmora::signing
