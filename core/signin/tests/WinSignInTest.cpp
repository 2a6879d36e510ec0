// The Windows pieces under Wine: the callback listener on Winsock, WinHTTP POSTs to it and to the
// stand-in certificate service, and keys, requests and PKCS#12 files made with CryptoAPI.
// run_win_transport.sh starts the stand-ins and passes their addresses, an access token they
// accept and a CSR in the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CallbackListener.h"
#include "CertService.h"
#include "CertificateRequest.h"
#include "Explain.h"
#include "Https.h"
#include "NewKey.h"
#include "CertificateFolder.h"
#include "Signer.h"
#include "Thread.h"
#include "TvCertificates.h"
#include "UrlText.h"

namespace velmora::signin {
namespace {

using namespace std::chrono_literals;

// An unset or empty variable fails the test non-fatally and yields an empty string, so the test
// goes on and reports its later failures too.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  EXPECT_TRUE(value && *value) << name << " is not set: run this through run_win_transport.sh";
  return value ? value : "";
}

const std::string kCode =
    PercentEncode(PercentEncode(R"({"access_token":"t","userId":"7","inputEmailID":"a@b.example"})"));

// Port 0 lets the system pick a free port, read back from opened.port; a second thread posts a
// callback with another state first and then ours, and Wait must answer the first with 400, keep
// listening and accept ours with a Russian page.
TEST(WinListener, TakesOurCallbackFromWinHttpAfterAnotherState) {
  CallbackListener listener;
  const loopback::ListenResult opened = listener.Open(0);
  ASSERT_NE(opened.socket, loopback::kNoSocket) << opened.error;
  const std::string url = "http://127.0.0.1:" + std::to_string(opened.port) + "/signin/callback";
  HttpsAnswer stranger, ours;
  winsys::Thread browser([&] {
    stranger = Post(url, "application/x-www-form-urlencoded", "code=" + kCode + "&state=theirs");
    ours = Post(url, "application/x-www-form-urlencoded", "code=" + kCode + "&state=ours");
  });
  // The predicate always keeps waiting, so only a callback or the 30-second limit ends the wait;
  // Join comes after so both answers are in before their checks.
  const CallbackOutcome outcome = listener.Wait("ours", kRussian, 30s, [] { return true; });
  browser.Join();
  EXPECT_EQ(outcome.kind, CallbackOutcome::Kind::Accepted);
  EXPECT_EQ(outcome.account.email, "a@b.example");
  EXPECT_EQ(stranger.status, 400) << stranger.detail << " port " << opened.port;
  EXPECT_EQ(ours.status, 200);
  EXPECT_NE(ours.body.find("Вход выполнен"), std::string::npos);
}

TEST(WinListener, APortInUseIsSaidSo) {
  CallbackListener first, second;
  const loopback::ListenResult taken = first.Open(0);
  ASSERT_NE(taken.socket, loopback::kNoSocket);
  // Asking for the port the first listener holds must fail with portTaken set.
  const loopback::ListenResult refused = second.Open(taken.port);
  EXPECT_EQ(refused.socket, loopback::kNoSocket);
  EXPECT_TRUE(refused.portTaken) << refused.error << " port " << taken.port << " and " << refused.port;
}

// The token, user and CSR from the script make an author request that yields two certificates; an
// altered token is refused with service code 301; the address in SIGNIN_TLS_URL fails at the TLS
// stage. The last three posts sort transport failures: nothing listening on port 1, an
// unresolvable .invalid name, and an ftp address refused as BadAddress.
TEST(WinHttp, RequestsToTheStandInServiceAndHowTheyFail) {
  const SignInAccount account{Environment("SIGNIN_TOKEN"), Environment("SIGNIN_USER"), "tester@example.com"};
  const std::string csr = Environment("SIGNIN_CSR_PEM");
  const ServiceAnswer issued =
      RequestCertificate(Environment("SIGNIN_FAKE_URL"), CertificateRole::Author, account, csr);
  EXPECT_EQ(issued.kind, ServiceAnswer::Kind::Certificates) << issued.error.description << issued.transport.detail;
  EXPECT_EQ(issued.certificates.size(), 2u);

  SignInAccount stranger = account;
  stranger.accessToken += "x";
  const ServiceAnswer refused =
      RequestCertificate(Environment("SIGNIN_FAKE_URL"), CertificateRole::Author, stranger, csr);
  EXPECT_EQ(refused.kind, ServiceAnswer::Kind::Refused);
  EXPECT_EQ(refused.error.code, "301");

  const ServiceAnswer untrusted =
      RequestCertificate(Environment("SIGNIN_TLS_URL"), CertificateRole::Author, account, csr);
  EXPECT_EQ(untrusted.transport.failure, HttpsAnswer::Failure::Tls) << untrusted.transport.detail;

  EXPECT_EQ(Post("http://127.0.0.1:1/x", "text/plain", "").failure, HttpsAnswer::Failure::NoConnection);
  // In the test's namespace nothing but loopback exists: no name server answers.
  EXPECT_EQ(Post("https://velmora-test.invalid/x", "text/plain", "").failure, HttpsAnswer::Failure::NameNotResolved);
  EXPECT_EQ(Post("ftp://127.0.0.1/x", "text/plain", "").failure, HttpsAnswer::Failure::BadAddress);
}

// A new key must give a 256-byte modulus and exponent 65537 written as 00 01 00 01; its one-device
// distributor request is accepted, and the chain packed with the key into PKCS#12 under a
// 32-character password loads back with the device id, while a wrong password throws.
TEST(WinKeys, RequestsTheServiceTakesAndAPkcs12FileTheFolderReads) {
  const SignInAccount account{Environment("SIGNIN_TOKEN"), Environment("SIGNIN_USER"), "tester@example.com"};
  const auto key = MakeNewKey();
  const RequestKey requestKey = key->ForRequests();
  EXPECT_EQ(requestKey.modulus.size(), 256u);
  EXPECT_EQ(requestKey.exponent, (Der{0, 1, 0, 1}));
  // The stand-in checks the request's signature, key size, subject and subjectAltName.
  const ServiceAnswer issued =
      RequestCertificate(Environment("SIGNIN_FAKE_URL"), CertificateRole::Distributor, account,
                         RequestPem(DistributorRequest(account.email, {"2DCKJITTLDPSA"}, requestKey)));
  ASSERT_EQ(issued.kind, ServiceAnswer::Kind::Certificates) << issued.error.description << issued.transport.detail;
  ASSERT_EQ(issued.certificates.size(), 2u);

  const Der p12 = key->Pkcs12(issued.certificates, "0123456789abcdef0123456789abcdef");
  const signing::SignerCredentials signer =
      signing::LoadSigner(p12, "0123456789abcdef0123456789abcdef", "distributor.p12", signing::CurrentTime());
  EXPECT_EQ(signer.certificate.deviceIds, std::vector<std::string>{"2DCKJITTLDPSA"});
  // The second returned certificate is what LoadSigner reports as the issuer.
  EXPECT_EQ(signer.issuer, issued.certificates[1]);
  EXPECT_THROW(signing::LoadSigner(p12, "wrong", "distributor.p12", signing::CurrentTime()), std::exception);
}

// Shows nothing and never cancels, so a run ends only by success, failure or timeout.
class PatientHost : public SignInHost {
 public:
  void Show(const std::string&) override {}
  bool KeepWaiting() override { return true; }
  void OpenByHand(const std::string&) override {}
};

// Both runs share VELMORA_CERT_DIR; the second asks in Russian, and failures are still explained
// in English in the test output.
TEST(WinTvCertificates, TheWholeRunThenASecondTvWithTheAuthorKept) {
  // The browser stand-in is a Unix script: Wine starts it as the system would start a browser.
  const std::string folder = Environment("VELMORA_CERT_DIR");
  // Called only so a missing browser variable fails early with a clear message.
  Environment("VELMORA_BROWSER");
  PatientHost host;
  const TvCertificatesResult first = MakeTvCertificates("2DCKJITTLDPSA", kEnglish, host);
  ASSERT_EQ(first.kind, TvCertificatesResult::Kind::Made) << ExplainSignIn(first, kEnglish);
  EXPECT_FALSE(first.authorKept);
  // The author is read after the first run so the second can be checked to reuse it byte for byte.
  const Der author = signing::LoadCertificatePair(folder).author.certificate.der;
  const TvCertificatesResult second = MakeTvCertificates("SECONDTV0042", kRussian, host);
  ASSERT_EQ(second.kind, TvCertificatesResult::Kind::Made) << ExplainSignIn(second, kEnglish);
  EXPECT_TRUE(second.authorKept);
  const signing::CertificatePair pair = signing::LoadCertificatesForTv(folder, "SECONDTV0042");
  EXPECT_EQ(pair.author.certificate.der, author);
  EXPECT_EQ(pair.distributor.certificate.deviceIds, (std::vector<std::string>{"2DCKJITTLDPSA", "SECONDTV0042"}));
}

}  // namespace
}  // namespace velmora::signin
