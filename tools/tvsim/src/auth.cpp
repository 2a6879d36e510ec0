#include "auth.h"

#include <poll.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "public_key.h"
#include "wire.h"

namespace tvsim {

namespace {

using namespace std::chrono_literals;

// The PC's next AUTH packet is due this soon; its key's signature takes milliseconds.
constexpr auto kAuthReply = 10s;

// Links run side by side: the keys file is read and added to under this.
std::mutex keysFile;

std::string newToken() {
  std::random_device random;
  std::string token(wire::kAuthTokenSize, '\0');
  for (char& c : token) c = char(random());
  return token;
}

void send(wire::ByteStream& s, std::uint32_t type, std::string_view payload) {
  std::string p = wire::encodePacket(wire::kAuth, type, 0, payload);
  s.writeAll(p.data(), p.size(), wire::Clock::now());
}

bool verifies(const wire::RsaPublicKey& key, const std::string& token, const std::string& signature) {
  using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  Bn n(BN_bin2bn(bytes(key.modulus), int(key.modulus.size()), nullptr), BN_free);
  Bn e(BN_new(), BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!n || !e || !build || !BN_set_word(e.get(), key.exponent) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return false;
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
  Ctx make(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!params || !make || EVP_PKEY_fromdata_init(make.get()) <= 0 ||
      EVP_PKEY_fromdata(make.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
  // The token stands for a SHA-1 digest, as the PC signed it.
  Ctx verify(EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
  return verify && EVP_PKEY_verify_init(verify.get()) > 0 &&
         EVP_PKEY_CTX_set_rsa_padding(verify.get(), RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_CTX_set_signature_md(verify.get(), EVP_sha1()) > 0 &&
         EVP_PKEY_verify(verify.get(), bytes(signature), signature.size(), bytes(token), token.size()) == 1;
}

bool knownKeySigned(const AuthConfig& config, const std::string& token, const std::string& signature) {
  std::lock_guard<std::mutex> lock(keysFile);
  std::ifstream in(config.knownKeys);
  for (std::string line; std::getline(in, line);)
    if (auto key = wire::decodeAuthPublicKey(line); key && verifies(*key, token, signature)) return true;
  return false;
}

void remember(const AuthConfig& config, std::string_view publicKey) {
  std::lock_guard<std::mutex> lock(keysFile);
  std::ofstream(config.knownKeys, std::ios::app) << publicKey << '\n';
}

// The TV's user deciding: true when they pressed Allow while the PC still waited.
bool userAllows(wire::ByteStream& s, int fd, const AuthConfig& config) {
  if (!config.confirmAfter) {
    // Never: the question stays on the screen until the PC goes.
    char sink[512];
    while (s.readSome(sink, sizeof sink, wire::Clock::now() + 600s) != 0) {
    }
    return false;
  }
  // The PC has nothing to say meanwhile: anything from it, its end included, ends the link.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, int(config.confirmAfter->count())) == 0;
}

}  // namespace

bool admitByKey(wire::ByteStream& s, int fd, const AuthConfig& config) {
  std::string token = newToken();
  send(s, wire::kAuthToken, token);
  while (true) {
    auto p = wire::readPacket(s, wire::kHostMaxPayload, wire::Clock::now() + kAuthReply);
    if (!p || p->command != wire::kAuth) return false;
    if (p->arg0 == wire::kAuthSignature) {
      if (!config.refuseEvery && knownKeySigned(config, token, p->payload)) return true;
      // Not a key this TV knows: another token, for the next key or for the public key.
      token = newToken();
      send(s, wire::kAuthToken, token);
    } else if (p->arg0 == wire::kAuthPublicKey) {
      std::string_view text = p->payload;
      // One line of the keys file: a comment that would start another is refused.
      if (text.empty() || text.back() != '\0') return false;
      text.remove_suffix(1);
      if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
      if (config.refuseEvery || !wire::decodeAuthPublicKey(text) || !userAllows(s, fd, config)) return false;
      remember(config, text);
      return true;
    } else {
      return false;
    }
  }
}

void parseAuthKeys(const std::string& value, std::optional<AuthConfig>& auth) {
  if (value.rfind("known-keys=", 0) != 0 || value.size() == 11)
    throw std::invalid_argument("--auth needs known-keys=FILE: " + value);
  auth.emplace().knownKeys = value.substr(11);
}

void parseAuthConfirmAfter(const std::string& value, std::optional<AuthConfig>& auth) {
  if (!auth) throw std::invalid_argument("--auth-confirm-after needs --auth known-keys=FILE before it");
  if (value == "never") {
    auth->confirmAfter.reset();
    return;
  }
  auto seconds = wire::parseDecimal(value, 600);
  if (!seconds) throw std::invalid_argument("--auth-confirm-after needs seconds from 0 to 600 or never: " + value);
  auth->confirmAfter = std::chrono::seconds(*seconds);
}

}  // namespace tvsim
