// The requests as OpenSSL reads them back: signature, subject, and the subjectAltName of URIs;
// and which DUIDs a new distributor certificate lists.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>

#include "CertificateRequest.h"
#include "NewKey.h"

namespace velmora::signin {
namespace {

using Request = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;

// Read back from the PEM, as the service would.
Request Read(const std::string& pem) {
  // The BIO reads the PEM's bytes in place. A failed parse returns a null Request, which the
  // tests' ASSERT_TRUE catches.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Request(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr), X509_REQ_free);
}

// Prints the subject in RFC 2253 form, which lists the last entry first. Clearing
// ASN1_STRFLGS_ESC_MSB leaves bytes above 127 unescaped.
std::string Subject(X509_REQ* request) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  X509_NAME_print_ex(bio.get(), X509_REQ_get_subject_name(request), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* text = nullptr;
  // The memory BIO's text is not NUL-terminated, so the returned length bounds the string.
  const long n = BIO_get_mem_data(bio.get(), &text);
  return std::string(text, static_cast<size_t>(n));
}

// The author's request must verify under its own public key, a 2048-bit RSA key, and be signed
// with SHA-256 and RSA.
TEST(CertificateRequest, TheAuthorsVerifiesAndNamesTheAccount) {
  const auto key = MakeNewKey();
  const Request request = Read(RequestPem(AuthorRequest("user.name+tv@example.com", key->ForRequests())));
  ASSERT_TRUE(request);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(X509_REQ_get_pubkey(request.get()), EVP_PKEY_free);
  EXPECT_EQ(X509_REQ_verify(request.get(), publicKey.get()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(publicKey.get()), 2048);
  // Version 0 is the only CSR version.
  EXPECT_EQ(X509_REQ_get_version(request.get()), 0);
  EXPECT_EQ(Subject(request.get()), "CN=user.name\\+tv@example.com");  // RFC 2253 escapes the plus
  // No attributes at all, so no extension request either.
  EXPECT_EQ(X509_REQ_get_attr_count(request.get()), 0);
  const X509_ALGOR* algorithm = nullptr;
  X509_REQ_get0_signature(request.get(), nullptr, &algorithm);
  EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_sha256WithRSAEncryption);
}

// The distributor's request has one extension, a non-critical subjectAltName that holds only URIs.
TEST(CertificateRequest, TheDistributorsListsPackageThenDevicesNotCritical) {
  const auto key = MakeNewKey();
  const Request request =
      Read(RequestPem(DistributorRequest("user@example.com", {"2DCKJITTLDPSA", "QWERTY12345"}, key->ForRequests())));
  ASSERT_TRUE(request);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(X509_REQ_get_pubkey(request.get()), EVP_PKEY_free);
  EXPECT_EQ(X509_REQ_verify(request.get(), publicKey.get()), 1);
  // RFC 2253 order puts emailAddress before CN.
  EXPECT_EQ(Subject(request.get()), "emailAddress=user@example.com,CN=TizenSDK");
  // X509_REQ_get_extensions returns a new stack that the caller frees, done below with pop_free.
  STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
  ASSERT_EQ(sk_X509_EXTENSION_num(extensions), 1);
  X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_subject_alt_name);
  EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
  // X509V3_EXT_d2i decodes the extension into a new GENERAL_NAMES, freed after the loop.
  auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension));
  std::vector<std::string> uris;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    // Any name that is not a URI ends the test here.
    ASSERT_EQ(name->type, GEN_URI);
    uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier)),
                      ASN1_STRING_length(name->d.uniformResourceIdentifier));
  }
  GENERAL_NAMES_free(names);
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  // The package-id URI comes first with an empty value, then one device URI per DUID, in the order
  // given.
  EXPECT_EQ(uris, (std::vector<std::string>{"URN:tizen:packageid=", "URN:tizen:deviceid=2DCKJITTLDPSA",
                                            "URN:tizen:deviceid=QWERTY12345"}));
}

// DuidsToRequest merges the stored DUIDs with this TV's. Repeats appear once, this TV goes last,
// and only the newest ten are kept.
TEST(CertificateRequest, TheDuidsOfTheStoredCertificateAndThisTvAtMostTen) {
  using List = std::vector<std::string>;
  List ten;
  // DUID000000 to DUID000009, oldest first.
  for (int i = 0; i < 10; ++i) ten.push_back("DUID00000" + std::to_string(i));
  // Ten stored plus this TV makes 11, so DUID000000 is dropped: DUID000001 to DUID000009, then
  // NEWTV12345, ten in all.
  List lastNine(ten.begin() + 1, ten.end());
  lastNine.push_back("NEWTV12345");
  struct Case {
    const char* what;
    List stored;
    std::string duid;
    List expected;
  } cases[] = {
      {"no stored certificate", {}, "NEWTV12345", {"NEWTV12345"}},
      {"one stored", {"OLDTV12345"}, "NEWTV12345", {"OLDTV12345", "NEWTV12345"}},
      {"this TV stored already: moved last", {"NEWTV12345", "OLDTV12345"}, "NEWTV12345", {"OLDTV12345", "NEWTV12345"}},
      {"a repeat in the stored one", {"OLDTV12345", "OLDTV12345"}, "NEWTV12345", {"OLDTV12345", "NEWTV12345"}},
      {"ten stored: the oldest goes", ten, "NEWTV12345", lastNine},
  };
  for (const Case& c : cases) EXPECT_EQ(DuidsToRequest(c.stored, c.duid), c.expected) << c.what;
}

// Builds a PKCS#12 file from a new key and two certificates. Parsing it back must give the same
// key, the leaf matching that key, and the other certificate as a CA.
TEST(NewKey, ThePkcs12FileKeepsKeyAndCertificatesUnderThePassword) {
  // A certificate for the key, made by OpenSSL from our own request.
  const auto key = MakeNewKey();
  const Request request = Read(RequestPem(AuthorRequest("a@b.example", key->ForRequests())));
  ASSERT_TRUE(request);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(X509_REQ_get_pubkey(request.get()), EVP_PKEY_free);
  // Each certificate holds our key's public half and names itself as its issuer. It is signed by a
  // throwaway key, so only its key and name matter here.
  auto selfSigned = [&](const char* name) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> issuer(EVP_RSA_gen(2048), EVP_PKEY_free);
    X509* certificate = X509_new();
    X509_set_pubkey(certificate, publicKey.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_sign(certificate, issuer.get(), EVP_sha256());
    unsigned char* bytes = nullptr;
    // With *bytes null, i2d_X509 allocates the buffer, which is freed with OPENSSL_free after
    // copying.
    const int size = i2d_X509(certificate, &bytes);
    Der der(bytes, bytes + size);
    OPENSSL_free(bytes);
    X509_free(certificate);
    return der;
  };
  const Der leaf = selfSigned("leaf"), ca = selfSigned("ca");
  // The leaf comes first, then the CA.
  const Der file = key->Pkcs12({leaf, ca}, "4f3c2a1b0e9d8c7b");

  // d2i_PKCS12 advances the pointer it is given, so it gets a copy of data().
  const unsigned char* p = file.data();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> parsed(d2i_PKCS12(nullptr, &p, static_cast<long>(file.size())),
                                                         PKCS12_free);
  ASSERT_TRUE(parsed);
  // The MAC check fails under a wrong password (0), so the password is really used.
  EXPECT_EQ(PKCS12_verify_mac(parsed.get(), "wrong", -1), 0);
  EVP_PKEY* back = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* cas = nullptr;
  ASSERT_EQ(PKCS12_parse(parsed.get(), "4f3c2a1b0e9d8c7b", &back, &certificate, &cas), 1);
  EXPECT_EQ(EVP_PKEY_eq(back, publicKey.get()), 1);
  // The certificate PKCS12_parse returns as the leaf must be the one matching the private key.
  EXPECT_EQ(X509_check_private_key(certificate, back), 1);
  // The one remaining certificate comes back in the CA stack.
  EXPECT_EQ(sk_X509_num(cas), 1);
  EVP_PKEY_free(back);
  X509_free(certificate);
  sk_X509_pop_free(cas, X509_free);
}

TEST(Pkcs12File, HmacAndPbkdf2MatchThePublishedVectors) {
  // Each byte becomes two lowercase hex digits, high nibble first.
  auto hex = [](const Der& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) text += {kHex[b >> 4], kHex[b & 15]};
    return text;
  };
  // Takes a string's characters as bytes, with no terminator.
  auto bytes = [](std::string_view text) { return Der(text.begin(), text.end()); };
  // RFC 4231, test case 2.
  EXPECT_EQ(hex(HmacSha256(SystemPrimitives(), bytes("Jefe"), bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the hash's block is hashed first (RFC 4231, test case 6).
  EXPECT_EQ(hex(HmacSha256(SystemPrimitives(), Der(131, 0xAA),
                           bytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // PBKDF2 with password "password" and salt "salt". A length of 40 is more than SHA-256's 32-byte
  // output, so a second block is derived. Its first 32 bytes equal the one-iteration, 32-byte
  // case, because each block is computed on its own.
  struct Case {
    unsigned iterations;
    size_t length;
    const char* derived;
  } cases[] = {
      {1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {4096, 32, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {1, 40, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b4dbf3a2f3dad3377"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(Pbkdf2Sha256(SystemPrimitives(), bytes("password"), bytes("salt"), c.iterations, c.length)),
              c.derived)
        << c.iterations << " " << c.length;
  }
}

}  // namespace
}  // namespace velmora::signin
