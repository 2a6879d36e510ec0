// Fixed parts of the signature text, and the Base64 it is written in.
#include "Base64.h"
#include "Crypto.h"
#include "SignatureText.h"
#include "SigningError.h"

#include <gtest/gtest.h>

namespace velmora::signing {
namespace {

// Signs with a fixed value and keeps what it was given.
class FakeKey : public SignatureKey {
 public:
  explicit FakeKey(Bytes value) : value_(std::move(value)) {}
  Bytes SignSha256(ByteView data) const override {
    signed_.assign(data.begin(), data.end());
    return value_;
  }
  const std::string& Signed() const { return signed_; }

 private:
  Bytes value_;
  mutable std::string signed_;
};

TEST(SignatureText, PropDigestsAreTheConstantsWritten) {
  // The #prop digests never vary: the signed Object text is fixed. MakeSignature writes them as
  // constants; here they are computed.
  const std::vector<SignedFile> none;
  for (SignatureRole role : {SignatureRole::Author, SignatureRole::Distributor}) {
    const std::string digest = Base64(Sha256(AsBytes(PropObjectC14n11(role))));
    const std::string text = MakeSignature(role, none, {}, FakeKey({1}));
    EXPECT_NE(text.find("<DigestValue>" + digest + "</DigestValue>"), std::string::npos) << digest;
  }
}

TEST(SignatureText, ObjectLineAsThePlatformWritesIt) {
  EXPECT_EQ(PropObject(SignatureRole::Author),
            "<Object Id=\"prop\"><SignatureProperties xmlns:dsp=\"http://www.w3.org/2009/xmldsig-properties\">"
            "<SignatureProperty Id=\"profile\" Target=\"#AuthorSignature\"><dsp:Profile "
            "URI=\"http://www.w3.org/ns/widgets-digsig#profile\"></dsp:Profile></SignatureProperty>"
            "<SignatureProperty Id=\"role\" Target=\"#AuthorSignature\"><dsp:Role "
            "URI=\"http://www.w3.org/ns/widgets-digsig#role-author\"></dsp:Role></SignatureProperty>"
            "<SignatureProperty Id=\"identifier\" Target=\"#AuthorSignature\"><dsp:Identifier></dsp:Identifier>"
            "</SignatureProperty></SignatureProperties></Object>");
}

TEST(SignatureText, ReferenceUris) {
  EXPECT_EQ(ReferenceUri("config.xml"), "config.xml");
  EXPECT_EQ(ReferenceUri("css/style.css"), "css%2Fstyle.css");
  EXPECT_EQ(ReferenceUri("a/b/c-d_e.f"), "a%2Fb%2Fc-d_e.f");
  for (const char* bad : {"a b", "a%2Fb", "a&b", "\xc3\xa9.js", "a\"b"})
    EXPECT_THROW(ReferenceUri(bad), SigningError) << bad;
}

TEST(SignatureText, SignedInfoIsSignedInItsCanonicalForm) {
  // What the signer receives is SignedInfo with the inherited namespace on its start tag, and
  // the file carries the same inner bytes without it.
  const FakeKey key(Bytes(3, 0xFF));
  const std::string text = MakeSignature(SignatureRole::Distributor, {{"a/b.js", Bytes(32, 0)}}, {Bytes{0xAB}}, key);
  const std::string& signedInfo = key.Signed();
  const std::string open = "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";
  ASSERT_TRUE(signedInfo.starts_with(open));
  EXPECT_NE(text.find("<SignedInfo>" + signedInfo.substr(open.size())), std::string::npos);
  EXPECT_NE(text.find("<Reference URI=\"a%2Fb.js\">"), std::string::npos);
  EXPECT_NE(text.find("<SignatureValue>\n////\n</SignatureValue>"), std::string::npos);
  EXPECT_NE(text.find("<X509Certificate>\nqw==\n</X509Certificate>"), std::string::npos);
  EXPECT_TRUE(
      text.starts_with("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"DistributorSignature\">\n"));
  EXPECT_TRUE(text.ends_with("</Object>\n</Signature>"));
}

TEST(Base64, PaddingAndLines) {
  const struct {
    Bytes in;
    std::string flat;
  } cases[] = {
      {{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"}, {{0xFB, 0xFF}, "+/8="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.flat);
  EXPECT_EQ(Base64Wrapped76(Bytes(57, 0)), std::string(76, 'A'));
  EXPECT_EQ(Base64Wrapped76(Bytes(58, 0)), std::string(76, 'A') + "\nAA==");
  EXPECT_EQ(Base64Wrapped76(Bytes(114, 0)), std::string(76, 'A') + "\n" + std::string(76, 'A'));
}

}  // namespace
}  // namespace velmora::signing
