// Signing for one TV with the keys make_test_pki.sh made (VELMORA_SIGNING_FIXTURES names its
// folder) and the vendor's package the build made (VELMORA_VENDOR_WGT). The signed copies are
// left in the fixture folder as tv-signed*.wgt for run_signing_tests.sh to verify with xmlsec1.
#include "CertificateFolder.h"
#include "PrivateFiles.h"
#include "SignatureText.h"
#include "SigningError.h"
#include "TvPackage.h"
#include "ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace velmora::signing {
namespace {

// This is the first DUID the test distributor certificate lists, alongside SECONDTV0002, as the
// check below expects.
const std::string kDuid = "DUIDTEST0001";
// Every fixture file shares this password. The import test expects it back, followed by a newline,
// as the password file.
const std::string kPassword = "test-pass";

// Wine's PKCS#12 import (GnuTLS) refuses a file whose key belongs to none of its certificates
// and, as for a wrong password, gives no reason; Windows and OpenSSL open it, and the key is
// then found to match no certificate.
SigningProblem KeyMatchingNoCertificate() {
#ifdef _WIN32
  // The runtime is told apart from Windows by whether ntdll exports wine_get_version.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return SigningProblem::WrongPassword;
#endif
  return SigningProblem::KeyMismatch;
}

std::string Fixtures() {
  const char* dir = std::getenv("VELMORA_SIGNING_FIXTURES");
  // An unset variable gives an empty name, which SetUp takes as the signal to skip.
  return dir ? dir : "";
}

std::string Fixture(const std::string& name) { return PathIn(Fixtures(), name); }

Bytes ReadAll(const std::string& path) {
  std::optional<Bytes> bytes = ReadSmallFile(path);
  // A missing fixture is a set-up error, so it throws a plain exception that no SigningError check
  // would catch.
  if (!bytes) throw std::runtime_error("missing " + path);
  return *bytes;
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Opens one fixture, passing its fixture path as the name that errors report, so refusal tests can
// compare the subject with Fixture(name). `now` lets a test move the clock.
SignerCredentials Load(const std::string& name, const std::string& password = kPassword,
                       std::int64_t now = CurrentTime()) {
  return LoadSigner(ReadAll(Fixture(name)), password, Fixture(name), now);
}

// A fresh folder under the fixtures for one test.
std::string Folder(const std::string& name) {
  const std::string folder = Fixture("folder-" + name);
  SavePrivateFiles(folder, {}, {});
  return folder;
}

void Copy(const std::string& fixture, const std::string& folder, const std::string& as) {
  // Stores one fixture's bytes in the folder under the name `as`, such as kAuthorP12, where the
  // folder loader looks for it.
  SavePrivateFiles(folder, {{as, ReadAll(Fixture(fixture))}}, {});
}

class Signing : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture script sets both variables. Without them, every Signing test is skipped rather
    // than failed.
    if (Fixtures().empty() || !std::getenv("VELMORA_VENDOR_WGT"))
      GTEST_SKIP() << "run through run_signing_tests.sh (VELMORA_SIGNING_FIXTURES, VELMORA_VENDOR_WGT)";
  }
};

TEST_F(Signing, SignersOfBothShapesLoad) {
  const struct {
    const char* file;
    const char* commonName;
    const char* issuer;  // the issuer's certificate, as make_test_pki.sh wrote it
  } cases[] = {
      {"author.p12", "Velmora Test Author", "author-ca.der"},
      {"distributor.p12", "Velmora Test Distributor", "distributor-ca.der"},
      {"samsung-author.p12", "velmora-user@example.com", "samsung-author-ca.der"},
      // The file holds an older CA of the same name first: the issuer is the one whose key
      // verifies the certificate.
      {"samsung-distributor.p12", "TizenSDK", "partner-ca.der"},
  };
  for (const auto& c : cases) {
    // The issuer is found from the file's own certificates and must equal, byte for byte, the DER
    // the fixture script wrote.
    const SignerCredentials signer = Load(c.file);
    EXPECT_EQ(signer.certificate.commonName, c.commonName) << c.file;
    EXPECT_EQ(signer.issuer, ReadAll(Fixture(c.issuer))) << c.file;
  }
  // The DUIDs come back as a list and are compared here in this exact order.
  EXPECT_EQ(Load("samsung-distributor.p12").certificate.deviceIds, (std::vector<std::string>{kDuid, "SECONDTV0002"}));
}

TEST_F(Signing, SignerRefusals) {
  // A shift of 31 days must lie past author.p12's end, and two days back must lie before the start
  // of the second distributor fixture.
  constexpr std::int64_t kDay = 86400;
  const struct {
    const char* file;
    std::string password;
    std::int64_t shift;  // added to the current time
    SigningProblem problem;
  } cases[] = {
      {"author.p12", "wrong", 0, SigningProblem::WrongPassword},
      {"distributor.p12", "wrong", 0, SigningProblem::WrongPassword},  // legacy 3DES
      {"author.p12", "", 0, SigningProblem::WrongPassword},
      {"mismatched.p12", kPassword, 0, KeyMatchingNoCertificate()},
      {"no-issuer.p12", kPassword, 0, SigningProblem::NoIssuer},
      {"author.p12", kPassword, 31 * kDay, SigningProblem::Expired},
      {"samsung-distributor.p12", kPassword, -2 * kDay, SigningProblem::NotYetValid},
      {"password.txt", kPassword, 0, SigningProblem::Unreadable},
  };
  for (const auto& c : cases) {
    try {
      Load(c.file, c.password, CurrentTime() + c.shift);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const SigningError& e) {
      EXPECT_EQ(e.problem, c.problem) << c.file << ": " << e.what();
      // Every refusal must name the file it was given, the fixture path, as its subject.
      EXPECT_EQ(e.subject, Fixture(c.file));
    }
  }
}

TEST_F(Signing, CertificatesForOneTv) {
  const std::string folder = Folder("for-tv");
  // The three files are stored under the folder's own names, which LoadCertificatesForTv looks
  // for.
  Copy("samsung-author.p12", folder, kAuthorP12);
  Copy("samsung-distributor.p12", folder, kDistributorP12);
  Copy("password.txt", folder, kPasswordFile);
  // The second DUID the distributor certificate lists loads the pair just as the first does.
  EXPECT_EQ(LoadCertificatesForTv(folder, "SECONDTV0002").distributor.certificate.commonName, "TizenSDK");

  // An empty folder and a folder that does not exist both give NotForThisTv with the DUID as
  // subject, not a file error.
  const struct {
    const char* what;
    std::string folder, duid;
    SigningProblem problem;
    std::string subject;
  } cases[] = {
      {"another TV", folder, "OTHERTV00003", SigningProblem::NotForThisTv, "OTHERTV00003"},
      {"an empty folder", Folder("empty"), kDuid, SigningProblem::NotForThisTv, kDuid},
      {"no folder", Fixture("no-such-folder"), kDuid, SigningProblem::NotForThisTv, kDuid},
  };
  for (const auto& c : cases) {
    try {
      LoadCertificatesForTv(c.folder, c.duid);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const SigningError& e) {
      EXPECT_EQ(e.problem, c.problem) << c.what << ": " << e.what();
      EXPECT_EQ(e.subject, c.subject) << c.what;
    }
  }

  // No password file, no password: the files' own password is then wrong.
  SavePrivateFiles(folder, {}, {kPasswordFile});
  // Without the password file, the refusal is reported against the author file.
  try {
    LoadCertificatesForTv(folder, kDuid);
    ADD_FAILURE() << "loaded without the password";
  } catch (const SigningError& e) {
    EXPECT_EQ(e.problem, SigningProblem::WrongPassword) << e.what();
    EXPECT_EQ(e.subject, PathIn(folder, kAuthorP12));
  }
}

TEST_F(Signing, ImportStoresAPairOrLeavesTheFolderAsItWas) {
  const std::string folder = Fixture("imported");
  // A successful import copies both files byte for byte and writes the password followed by a
  // newline.
  ImportCertificates(Fixture("author.p12"), Fixture("distributor.p12"), kPassword, folder);
  EXPECT_EQ(ReadAll(PathIn(folder, kAuthorP12)), ReadAll(Fixture("author.p12")));
  EXPECT_EQ(ReadAll(PathIn(folder, kDistributorP12)), ReadAll(Fixture("distributor.p12")));
  const std::string passwordLine = kPassword + "\n";
  EXPECT_EQ(ReadAll(PathIn(folder, kPasswordFile)), Bytes(passwordLine.begin(), passwordLine.end()));
  EXPECT_NO_THROW(LoadCertificatesForTv(folder, kDuid));
#ifndef _WIN32
  // On POSIX systems the folder must be private to its owner (0700), and each file readable and
  // writable by the owner only (0600).
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {kAuthorP12, kDistributorP12, kPasswordFile}) {
    ASSERT_EQ(stat(PathIn(folder, name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
#endif

  // Each refusal names the file at fault: the author file for a wrong password, the distributor
  // file when it lists no DUID, and the missing file when one is absent.
  const struct {
    const char* what;
    std::string author, distributor, password;
    SigningProblem problem;
    std::string subject;
  } refusals[] = {
      {"wrong password", Fixture("samsung-author.p12"), Fixture("samsung-distributor.p12"), "wrong",
       SigningProblem::WrongPassword, Fixture("samsung-author.p12")},
      {"key not matching", Fixture("mismatched.p12"), Fixture("samsung-distributor.p12"), kPassword,
       KeyMatchingNoCertificate(), Fixture("mismatched.p12")},
      {"distributor lists no DUID", Fixture("samsung-author.p12"), Fixture("no-duid.p12"), kPassword,
       SigningProblem::NoDuid, Fixture("no-duid.p12")},
      {"no such file", Fixture("samsung-author.p12"), Fixture("missing.p12"), kPassword, SigningProblem::Unreadable,
       Fixture("missing.p12")},
  };
  for (const auto& r : refusals) {
    try {
      ImportCertificates(r.author, r.distributor, r.password, folder);
      ADD_FAILURE() << r.what << ": imported";
    } catch (const SigningError& e) {
      EXPECT_EQ(e.problem, r.problem) << r.what << ": " << e.what();
      EXPECT_EQ(e.subject, r.subject) << r.what;
    }
    // After each refused import the folder still holds the first pair. The author file is
    // unchanged and the password file is still 10 bytes, where "wrong" would have left 6.
    EXPECT_EQ(ReadAll(PathIn(folder, kAuthorP12)), ReadAll(Fixture("author.p12"))) << r.what;
    EXPECT_EQ(ReadAll(PathIn(folder, kPasswordFile)).size(), kPassword.size() + 1) << r.what;
  }
}

TEST_F(Signing, PackageSignedForATvKeepsEveryOtherEntry) {
  const Bytes vendor = ReadAll(std::getenv("VELMORA_VENDOR_WGT"));
  const std::vector<ZipArchiveEntry> vendorEntries = ReadZip(vendor);
  const struct {
    const char* author;
    const char* distributor;
    const char* out;
  } pairs[] = {
      {"author.p12", "distributor.p12", "tv-signed.wgt"},
      {"samsung-author.p12", "samsung-distributor.p12", "tv-signed-samsung.wgt"},
  };
  // Two pairs are signed, the test CAs' pair and one shaped like the platform's. Each result is
  // also written out so it can be verified outside the test.
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.out);
    const CertificatePair pair{Load(p.author), Load(p.distributor)};
    const Bytes signedPackage = SignPackageForTv(vendor, pair);
    WriteAll(Fixture(p.out), signedPackage);

    const std::vector<ZipArchiveEntry> entries = ReadZip(signedPackage);
    ASSERT_EQ(entries.size(), vendorEntries.size());
    // The test expects the vendor's signature entries to be its last two, so every entry before
    // them must keep its name and local record byte for byte.
    for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
      EXPECT_EQ(entries[i].header.name, vendorEntries[i].header.name);
      EXPECT_TRUE(std::ranges::equal(entries[i].localRecord, vendorEntries[i].localRecord)) << entries[i].header.name;
    }
    EXPECT_EQ(entries[entries.size() - 2].header.name, kAuthorSignatureFile);
    EXPECT_EQ(entries.back().header.name, kDistributorSignatureFile);
    const Bytes author = EntryContent(entries[entries.size() - 2]);
    // The new author signature must differ from the vendor's, which shows it was made anew and not
    // copied.
    EXPECT_FALSE(std::ranges::equal(author, EntryContent(vendorEntries[vendorEntries.size() - 2])));
  }
}

TEST_F(Signing, WhatIsNoWidgetPackageIsRefused) {
  const CertificatePair pair{Load("author.p12"), Load("distributor.p12")};
  // Empty input fails as too short for a ZIP archive, and a PKCS#12 file fails for lacking a ZIP
  // end record; both are reported as BadPackage.
  for (const Bytes& bad : {Bytes{}, ReadAll(Fixture("author.p12"))}) {
    try {
      SignPackageForTv(bad, pair);
      ADD_FAILURE() << "signed";
    } catch (const SigningError& e) {
      EXPECT_EQ(e.problem, SigningProblem::BadPackage) << e.what();
    }
  }
}

}  // namespace
}  // namespace velmora::signing
