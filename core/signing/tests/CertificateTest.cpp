// The certificate fields read without the system's cryptography: Samsung's real CAs, the DUIDs
// of a distributor certificate, and DER that breaks the rules.
#include "Certificate.h"
#include "Duid.h"
#include "SamsungCas.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::signing {
namespace {

// Each built-in CA must parse, have a validity that starts before it ends, and carry an RSA
// modulus of at least 256 bytes.
TEST(Certificate, SamsungCasAreBuiltIn) {
  std::vector<std::string> names;
  for (ByteView der : SamsungCas()) {
    const Certificate c = ParseCertificate(der);
    names.push_back(c.commonName);
    EXPECT_LT(c.notBefore, c.notAfter) << c.commonName;
    EXPECT_GE(c.rsaModulus.size(), 256u) << c.commonName;
    // A non-zero first byte means the 256-byte minimum counts no leading zero.
    EXPECT_NE(c.rsaModulus[0], 0) << c.commonName;
  }
  std::sort(names.begin(), names.end());
  // The names are sorted because the list's order is not under test. One name appears twice, so
  // two CAs share it.
  EXPECT_EQ(names, (std::vector<std::string>{"Samsung Author CA Class", "Samsung VD Author CA",
                                             "VD DEVELOPER Partner CA Class", "VD DEVELOPER Public CA Class",
                                             "VD DEVELOPER Public CA Class"}));
}

TEST(Certificate, ValidityInUtc) {
  // vd-developer-partner-ca-2025: 2025-06-17 to 2029-06-16, 21:00:00 UTC.
  for (ByteView der : SamsungCas()) {
    const Certificate c = ParseCertificate(der);
    // Only the CA with this name is checked; the others pass through untested.
    if (c.commonName != "VD DEVELOPER Partner CA Class") continue;
    EXPECT_EQ(UtcText(c.notAfter), "2029-06-16 21:00:00 UTC");
    EXPECT_EQ(UtcText(c.notBefore).substr(0, 10), "2025-06-17");
  }
  // Fixed instants check the conversion itself: the epoch, a leap day in a century year divisible
  // by 400, and the last second of a day in a century year that is not a leap year.
  EXPECT_EQ(UtcText(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(UtcText(951782400), "2000-02-29 00:00:00 UTC");
  EXPECT_EQ(UtcText(4107542399), "2100-02-28 23:59:59 UTC");
}

TEST(Certificate, DamagedDerIsRefused) {
  const ByteView ca = SamsungCas().front();
  Bytes longForm(ca.begin(), ca.end());
  // The outer length written with one more length byte than it needs.
  longForm.insert(longForm.begin() + 1, 0x83);
  longForm[2] = 0x00;
  Bytes trailing(ca.begin(), ca.end());
  // The parser has to consume its whole input, so one byte after a complete certificate must fail.
  trailing.push_back(0);
  Bytes notSequence(ca.begin(), ca.end());
  notSequence[0] = 0x31;
  const struct {
    const char* what;
    Bytes der;
  } cases[] = {
      {"empty", {}},
      {"cut short", Bytes(ca.begin(), ca.end() - 1)},
      {"a length in a longer form than needed", longForm},
      {"bytes after the certificate", trailing},
      {"a set instead of a sequence", notSequence},
      {"an indefinite length", {0x30, 0x80, 0x00, 0x00}},
      {"a multi-byte tag", {0x1F, 0x81, 0x00}},
  };
  // Every case must throw CertificateFormatError specifically.
  for (const auto& c : cases) EXPECT_THROW(ParseCertificate(c.der), CertificateFormatError) << c.what;
}

// A DUID is the first line that is not blank after trimming, and it must be 10 to 64 letters and
// digits.
TEST(Duid, FirstNonEmptyLineTrimmed) {
  const struct {
    std::string output;
    std::optional<std::string> duid;
  } cases[] = {
      {"2DCKJITTLDPSA\n", "2DCKJITTLDPSA"},
      {"\r\n  \n\t2DCKJITTLDPSA \r\nsecond line\n", "2DCKJITTLDPSA"},
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},  // 10: the shortest
      {"ABCDEFGHI", std::nullopt},   // 9
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::nullopt},
      {"2DCKJ-ITTLDPSA", std::nullopt},  // not letters and digits
      {"2DCKJ ITTLDPSA", std::nullopt},
      {"uuid:1234567890", std::nullopt},
      {"", std::nullopt},
      {"\n\r\n", std::nullopt},
      {"closed\n2DCKJITTLDPSA", std::nullopt},  // the first non-empty line decides
  };
  // When the first non-empty line fails, later lines are not tried, as the last case shows.
  for (const auto& c : cases) EXPECT_EQ(ParseDuid(c.output), c.duid) << c.output;
}

}  // namespace
}  // namespace velmora::signing
