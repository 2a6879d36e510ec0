#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "codec.h"
#include "platform.h"
#include "user_key.h"
#include "wire.h"

namespace bridge {

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The blob header's algorithm (little-endian, bytes 4 and 5): OpenSSL writes an exchange key's
// (0xa400), CryptoAPI a signature key's (0x2400).
constexpr std::size_t kBlobAlgorithm = 4;
constexpr char kSignatureKey = 0x24;

std::string openSslReason() {
  char buf[256] = "unknown OpenSSL error";
  if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

class OpenSslKey final : public UserKey {
 public:
  OpenSslKey(Pkey key, wire::RsaPublicKey pub) : UserKey(std::move(pub)), key_(std::move(key)) {}

  std::string signToken(std::string_view token) const override {
    PkeyContext ctx(EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    std::string sig(std::size_t(EVP_PKEY_get_size(key_.get())), '\0');
    std::size_t len = sig.size();
    // The token is the digest itself: PKCS#1 v1.5 wraps it in SHA-1's DigestInfo.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                      reinterpret_cast<const unsigned char*>(token.data()), token.size()) <= 0)
      throw wire::Error("signing the TV's token: " + openSslReason());
    sig.resize(len);
    return sig;
  }

 private:
  Pkey key_;
};

// The public half as a TV takes it; nullopt for a key of another kind or size.
std::optional<wire::RsaPublicKey> publicOf(EVP_PKEY* key) {
  BIGNUM *n = nullptr, *e = nullptr;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    return std::nullopt;
  }
  Bignum modulus(n, BN_free), exponent(e, BN_free);
  if (BN_num_bits(n) != int(8 * wire::kAuthModulusBytes) || BN_num_bits(e) > 32) return std::nullopt;
  wire::RsaPublicKey pub;
  pub.modulus.resize(wire::kAuthModulusBytes);
  BN_bn2binpad(n, reinterpret_cast<unsigned char*>(pub.modulus.data()), int(pub.modulus.size()));
  pub.exponent = std::uint32_t(BN_get_word(e));
  return pub;
}

// The folders down to the key's, each made for the user alone where missing.
void makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      keyfile::fail(path, "cannot make " + folder + ": " + std::strerror(errno));
  }
}

// A private key blob of a new key, marked a signature key as CryptoAPI makes it.
std::string newKeyBlob(const std::string& path) {
  Pkey key(EVP_RSA_gen(8 * wire::kAuthModulusBytes), EVP_PKEY_free);
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!key || !bio || i2b_PrivateKey_bio(bio.get(), key.get()) <= 0)
    keyfile::fail(path, "making a key: " + openSslReason());
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  std::string blob(data, std::size_t(size));
  if (blob.size() > kBlobAlgorithm + 1) blob[kBlobAlgorithm + 1] = kSignatureKey;
  return blob;
}

}  // namespace

std::unique_ptr<UserKey> keyfile::parse(const std::string& path, const std::string& text) {
  Bio bio(BIO_new_mem_buf(text.data(), int(text.size())), BIO_free);
  Pkey key(bio ? b2i_PrivateKey_bio(bio.get()) : nullptr, EVP_PKEY_free);
  if (!key) keyfile::fail(path, "not a private key blob (" + openSslReason() + ")");
  auto pub = publicOf(key.get());
  if (!pub) keyfile::fail(path, "not an RSA key of 2048 bits");
  return std::make_unique<OpenSslKey>(std::move(key), std::move(*pub));
}

// link() never replaces a file, so a key a TV may already know is never lost.
void keyfile::create(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return;  // there, yet unreadable: the reader says why
  makeFolders(path);
  std::string blob = newKeyBlob(path);
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) keyfile::fail(path, std::string("cannot write beside it: ") + std::strerror(errno));
  bool written = ::write(fd, blob.data(), blob.size()) == ssize_t(blob.size()) && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  if (written && !linked) err = errno;
  ::unlink(temp.c_str());
  if (!linked) keyfile::fail(path, std::strerror(err));
}

std::string keyfile::defaultPath() {
  std::string home = plat::getEnv("HOME");
  if (home.empty())
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  if (home.empty()) throw wire::Error("no home folder to keep this PC's key in (set HOME or IU_KEY_FILE)");
  return home + "/.config/velmora-installer/iu.key";
}

std::string userAtHost() {
  const passwd* pw = ::getpwuid(::getuid());
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  return std::string(pw ? pw->pw_name : "user") + "@" + host;
}

}  // namespace bridge
