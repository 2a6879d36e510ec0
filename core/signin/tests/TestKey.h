// A key made by OpenSSL for a test, seen through what the certificate requests need of it.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <memory>

#include "CertificateRequest.h"

namespace velmora::signin::test {

// Wraps a 2048-bit RSA key generated fresh for each instance and hands out its public numbers and
// a SHA-256 signer in the RequestKey shape.
class TestKey {
 public:
  TestKey() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {}

  RequestKey Request() const {
    RequestKey request;
    request.modulus = Number(OSSL_PKEY_PARAM_RSA_N);
    request.exponent = Number(OSSL_PKEY_PARAM_RSA_E);
    // The lambda captures this, so the RequestKey must not outlive its TestKey; a failed step is
    // only a non-fatal EXPECT, so a buffer is still returned.
    request.signSha256 = [this](std::span<const std::uint8_t> data) {
      std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
      size_t size = 0;
      EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()), 1);
      // With a null buffer this call only reports the size; the next call writes the signature.
      EXPECT_EQ(EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()), 1);
      Der signature(size);
      EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()), 1);
      return signature;
    };
    return request;
  }

 private:
  // Gives the named RSA number as unsigned big-endian bytes without leading zeros, e.g. 65537
  // becomes 01 00 01.
  Der Number(const char* name) const {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), name, &n);
    Der bytes(BN_num_bytes(n));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return bytes;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace velmora::signin::test
