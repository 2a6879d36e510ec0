/*
 * Loads a signer from a PKCS#12 file and signs with it. loadPkcs12 reads the file, checks the
 * password against its integrity MAC and decrypts it, and checks that the key and certificate can
 * sign now. It then orders the file's extra certificates into a chain that starts at the signer.
 * signRsaSha256 and certificateDer then work with the loaded key and with each certificate in that
 * chain.
 */
#include "credentials.h"

#include "OpenSslProviders.h"
#include "error.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace wgtpack {
namespace {

// Deleters let unique_ptr free OpenSSL objects on every exit path, including the exceptions thrown
// below.
struct P12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// X509_NAME_oneline cuts the name to the 512-byte buffer; the text is only used in error messages.
std::string subjectOf(X509* cert) {
  char buf[512];
  X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof buf);
  return buf;
}

// An unreadable time gives placeholder text instead of throwing, because it only goes into an
// error message.
std::string timeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "(unreadable time)";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// With 0 the signature is not verified; the test is whether the certificate names itself as its
// own issuer.
bool selfSigned(X509* cert) { return X509_self_signed(cert, 0) == 1; }

}  // namespace

namespace {

// The owned contents of one decrypted file; cas keeps the extra certificates in the order the file
// holds them.
struct Pkcs12Parts {
  PkeyPtr key;
  X509Ptr cert;
  std::vector<X509Ptr> cas;
};

// Checks the password against the file's integrity check, then decrypts its contents.
Pkcs12Parts decryptPkcs12(const Bytes& raw, const std::string& password, const std::string& file) {
  const unsigned char* p = raw.data();
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(raw.size())));
  if (!p12) throw Error(file + " is not a PKCS#12 file (" + opensslError() + ")");

  // An empty password may have been encoded as "no password" or as an empty string.
  const char* pass = password.c_str();
  // A file without a MAC skips the password check here and can only fail later, in PKCS12_parse.
  if (PKCS12_mac_present(p12.get())) {
    if (PKCS12_verify_mac(p12.get(), pass, -1) != 1) {
      // An empty password is tried as "" first and then as no password (nullptr, length 0);
      // whichever passes the MAC is also used to decrypt.
      if (password.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1) {
        pass = nullptr;
      } else {
        // Clears the errors left by the failed MAC attempts so that they cannot show up in a later
        // opensslError() message.
        ERR_clear_error();
        throw Error("wrong password for " + file + " (the integrity check failed)");
      }
    }
  }

  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawCas = nullptr;
  if (PKCS12_parse(p12.get(), pass, &rawKey, &rawCert, &rawCas) != 1)
    throw Error("cannot decrypt " + file + ": " + opensslError());
  Pkcs12Parts parts{PkeyPtr(rawKey), X509Ptr(rawCert), {}};
  // Each certificate's ownership moves into parts.cas, and sk_X509_free then frees only the stack,
  // so no certificate is freed twice.
  for (int i = 0; rawCas && i < sk_X509_num(rawCas); ++i) parts.cas.emplace_back(sk_X509_value(rawCas, i));
  sk_X509_free(rawCas);
  return parts;
}

// The key and certificate can sign a widget now.
void checkSigner(const Pkcs12Parts& parts, const std::string& file, const std::string& role) {
  // Checks in order: a key, a certificate, a key that matches it, RSA, a validity window that
  // holds now, and an issuer other than itself.
  if (!parts.key) throw Error(file + " holds no private key (a certificate alone cannot sign)");
  if (!parts.cert) throw Error(file + " holds no certificate for its private key");
  X509* cert = parts.cert.get();
  if (X509_check_private_key(cert, parts.key.get()) != 1) {
    ERR_clear_error();
    throw Error(file + ": the private key does not belong to the certificate '" + subjectOf(cert) + "'");
  }
  if (EVP_PKEY_get_base_id(parts.key.get()) != EVP_PKEY_RSA)
    throw Error(file + ": the key is not an RSA key (widget signatures use RSA-SHA256)");

  const std::string who = "the " + role + " certificate '" + subjectOf(cert) + "' in " + file;
  // X509_cmp_current_time returns 0 on an unreadable time, so an unreadable notAfter counts as
  // expired and an unreadable notBefore counts as not yet valid.
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
    throw Error(who + " expired on " + timeText(X509_get0_notAfter(cert)));
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0)
    throw Error(who + " is not valid before " + timeText(X509_get0_notBefore(cert)));
  if (selfSigned(cert)) throw Error(who + " is self-signed; a signature needs a certificate issued by a CA");
}

// The signer, then its issuer, then any further intermediates the file holds, but not the
// root above them (the device has it).
std::vector<X509Ptr> signerChain(X509Ptr cert, std::vector<X509Ptr> cas, const std::string& file) {
  std::vector<X509Ptr> chain;
  chain.push_back(std::move(cert));
  for (;;) {
    X509* current = chain.back().get();
    auto it = cas.begin();
    for (; it != cas.end(); ++it)
      if (*it && X509_check_issued(it->get(), current) == X509_V_OK) break;
    // A missing issuer is an error only for the signer itself; after that it just ends the chain.
    if (it == cas.end()) {
      if (chain.size() == 1)
        throw Error(file + " holds no certificate of the CA that issued '" + subjectOf(current) +
                    "' (the signature must carry the signer's certificate and its issuer's)");
      break;
    }
    if (chain.size() >= 2 && selfSigned(it->get())) break;
    chain.push_back(std::move(*it));
    // Erasing the used certificate keeps it from being added twice, so the loop ends when cas runs
    // out.
    cas.erase(it);
    if (selfSigned(chain.back().get())) break;
  }
  return chain;
}

}  // namespace

// The role goes into every error message. The parts are moved, so the returned Credentials own the
// key and every certificate in the chain.
Credentials loadPkcs12(const std::string& path, const std::string& password, const std::string& role) {
  velmora::signing::LoadOpenSslProviders();
  const std::string file = role + " PKCS#12 file '" + path + "'";
  Pkcs12Parts parts = decryptPkcs12(readFile(path, role + " PKCS#12 file"), password, file);
  checkSigner(parts, file, role);
  Credentials c;
  c.key = std::move(parts.key);
  c.chain = signerChain(std::move(parts.cert), std::move(parts.cas), file);
  return c;
}

// Two calls: the first, with no output buffer, gives a maximum length; the second writes the
// signature, and the buffer is shrunk to the length it actually used. PKCS#1 v1.5 padding is set
// explicitly.
Bytes signRsaSha256(EVP_PKEY* key, std::span<const std::uint8_t> data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    throw Error("cannot start an RSA-SHA256 signature: " + opensslError());
  std::size_t len = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1)
    throw Error("RSA-SHA256 signing failed: " + opensslError());
  Bytes sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1)
    throw Error("RSA-SHA256 signing failed: " + opensslError());
  sig.resize(len);
  return sig;
}

// i2d_X509 allocates the buffer when *der is null, so the bytes are copied out and the buffer is
// released with OPENSSL_free.
Bytes certificateDer(X509* cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  if (len <= 0) throw Error("cannot encode certificate '" + subjectOf(cert) + "': " + opensslError());
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace wgtpack
