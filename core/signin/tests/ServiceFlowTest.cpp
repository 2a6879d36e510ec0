// The sign-in and the certificate requests against the project's stand-ins for Samsung's
// services: the browser stand-in in each of its modes, the fake service's checks of what we
// send, and every way a request can fail. Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "CallbackListener.h"
#include "Browser.h"
#include "CertService.h"
#include "CertificateRequest.h"
#include "Endpoints.h"
#include "Explain.h"
#include "FakeServices.h"
#include "NewKey.h"
#include "UrlText.h"

namespace velmora::signin {
namespace {

using namespace std::chrono_literals;
using test::FakeSamsung;
using test::ReadText;

struct SignedIn {
  CallbackOutcome outcome;
  std::string browserLog;  // the file the browser stand-in logs its callbacks' answers to

  // The log once it holds text: the browser reads our answer after the wait has ended.
  std::string Logged(const std::string& text) const {
    // Polls up to 200 times, 50 ms apart (about 10 s), then returns the log whether or not the
    // text came.
    for (int i = 0; i < 200 && ReadText(browserLog).find(text) == std::string::npos; ++i) ::usleep(50 * 1000);
    return ReadText(browserLog);
  }
};

SignedIn SignIn(const FakeSamsung& fake, const char* mode, std::chrono::milliseconds limit = 60s) {
  const std::string log = test::TempFolder("browser") + "/log.txt";
  ::setenv("VELMORA_BROWSER", test::FakeBrowser().c_str(), 1);
  ::setenv("FAKE_BROWSER_MODE", mode, 1);
  ::setenv("FAKE_BROWSER_LOG", log.c_str(), 1);
  CallbackListener listener;
  const loopback::ListenResult opened = listener.Open(kCallbackPort);
  EXPECT_NE(opened.socket, loopback::kNoSocket) << opened.error;
  const std::string state = RandomHex(16);
  // An empty string means the browser was started.
  EXPECT_EQ(OpenBrowser(SignInUrl(fake.url(), state)), "");
  // keepWaiting always says yes, so only a callback or the time limit ends the wait.
  return {listener.Wait(state, kRussian, limit, [] { return true; }), log};
}

// A CSR made by the openssl command: a distributor's by default.
std::string Csr(const std::string& subject, const std::string& extension = {}, int bits = 2048) {
  // Makes a new key with no passphrase (-nodes) and writes the request to req.pem. The openssl
  // command's error output is discarded, and a nonzero exit fails the test.
  const std::string folder = test::TempFolder("csr");
  std::string command = "openssl req -new -newkey rsa:" + std::to_string(bits) + " -nodes -keyout " + folder +
                        "/key.pem -subj '" + subject + "' -out " + folder + "/req.pem";
  // The extension is added with -addext only when one is given.
  if (!extension.empty()) command += " -addext '" + extension + "'";
  EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  return ReadText(folder + "/req.pem");
}

const char* kDistributorSubject = "/CN=TizenSDK/emailAddress=tester@example.com";
// The package-id URI with an empty value first, then one device.
const char* kDistributorSan = "subjectAltName=URI:URN:tizen:packageid=,URI:URN:tizen:deviceid=2DCKJITTLDPSA";

// One fake service is shared by the whole suite, because starting it takes seconds. It is deleted
// after the last test.
class ServiceFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeSamsung(); }
  static void TearDownTestSuite() { delete fake_; }
  static FakeSamsung* fake_;
};
FakeSamsung* ServiceFlow::fake_ = nullptr;

TEST_F(ServiceFlow, TheBrowserStandInInEachMode) {
  struct Case {
    const char* mode;
    CallbackOutcome::Kind kind;
    const char* logged;  // what the browser's log shows of our answers
  } cases[] = {
      {"post", CallbackOutcome::Kind::Accepted, "post 200 "},
      {"get", CallbackOutcome::Kind::Accepted, "get 200 "},
      {"other-state-then-post", CallbackOutcome::Kind::Accepted, "other-state 400 "},
      {"malformed-code", CallbackOutcome::Kind::Malformed, "malformed-code 400 "},
      {"other-state", CallbackOutcome::Kind::TimedOut, "other-state 400 "},
      {"silent", CallbackOutcome::Kind::TimedOut, "silent"},
  };
  for (const Case& c : cases) {
    // Modes that end by timing out get 10 s. The others get 60 s, so that a busy machine does not
    // cut them short.
    const bool endsByTime = c.kind == CallbackOutcome::Kind::TimedOut;
    // Long enough for the browser stand-in to have called back before the wait ends, on a busy machine.
    const SignedIn s = SignIn(*fake_, c.mode, endsByTime ? 10s : 60s);
    EXPECT_EQ(s.outcome.kind, c.kind) << c.mode;
    // The browser reads our answer only after the wait has ended, so the log is polled for the
    // expected text.
    const std::string logged = s.Logged(c.logged);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.mode << ": " << logged;
    if (c.kind == CallbackOutcome::Kind::Accepted) {
      EXPECT_EQ(s.outcome.account.email, "tester@example.com");
      EXPECT_FALSE(s.outcome.account.accessToken.empty());
      // SignIn asks for the Russian page, so an accepted sign-in's page is in Russian.
      EXPECT_NE(s.Logged("Вход выполнен").find("Вход выполнен"), std::string::npos) << logged;
    }
  }
}

// CSRs made by the openssl command get a leaf and a CA back for each role.
TEST_F(ServiceFlow, GoodRequestsGetLeafAndCa) {
  const SignedIn s = SignIn(*fake_, "post");
  ASSERT_EQ(s.outcome.kind, CallbackOutcome::Kind::Accepted);
  const ServiceAnswer author =
      RequestCertificate(fake_->url(), CertificateRole::Author, s.outcome.account, Csr("/CN=tester@example.com"));
  ASSERT_EQ(author.kind, ServiceAnswer::Kind::Certificates) << author.error.description;
  EXPECT_EQ(author.certificates.size(), 2u);
  const ServiceAnswer distributor = RequestCertificate(fake_->url(), CertificateRole::Distributor, s.outcome.account,
                                                       Csr(kDistributorSubject, kDistributorSan));
  ASSERT_EQ(distributor.kind, ServiceAnswer::Kind::Certificates) << distributor.error.description;
  ASSERT_EQ(distributor.certificates.size(), 2u);
}

// Requests built by our own code from new keys must be accepted by the fake as well.
TEST_F(ServiceFlow, TheFakeTakesOurOwnRequests) {
  const SignedIn s = SignIn(*fake_, "post");
  ASSERT_EQ(s.outcome.kind, CallbackOutcome::Kind::Accepted);
  const auto author = MakeNewKey(), distributor = MakeNewKey();
  const std::string email = s.outcome.account.email;
  const ServiceAnswer a = RequestCertificate(fake_->url(), CertificateRole::Author, s.outcome.account,
                                             RequestPem(AuthorRequest(email, author->ForRequests())));
  EXPECT_EQ(a.kind, ServiceAnswer::Kind::Certificates) << a.error.description;
  const std::vector<std::string> duids{"2DCKJITTLDPSA", "QWERTY12345"};
  const ServiceAnswer d = RequestCertificate(fake_->url(), CertificateRole::Distributor, s.outcome.account,
                                             RequestPem(DistributorRequest(email, duids, distributor->ForRequests())));
  EXPECT_EQ(d.kind, ServiceAnswer::Kind::Certificates) << d.error.description;
}

// Each of these CSRs breaks a rule the fake checks, and must come back Refused with status 400 or
// 422.
TEST_F(ServiceFlow, TheFakeRefusesRequestsThatBreakTheFacts) {
  const SignedIn s = SignIn(*fake_, "post");
  ASSERT_EQ(s.outcome.kind, CallbackOutcome::Kind::Accepted);
  struct Case {
    const char* what;
    CertificateRole role;
    std::string csr;
  } cases[] = {
      {"author with extensions", CertificateRole::Author, Csr("/CN=a", kDistributorSan)},
      {"another subject", CertificateRole::Distributor,
       Csr("/CN=TizenSDK/emailAddress=other@example.com", kDistributorSan)},
      {"critical subjectAltName", CertificateRole::Distributor,
       Csr(kDistributorSubject,
           "subjectAltName=critical,URI:URN:tizen:packageid=,URI:URN:tizen:deviceid=2DCKJITTLDPSA")},
      {"no package id first", CertificateRole::Distributor,
       Csr(kDistributorSubject, "subjectAltName=URI:URN:tizen:deviceid=2DCKJITTLDPSA")},
      {"eleven devices", CertificateRole::Distributor,
       Csr(kDistributorSubject,
           "subjectAltName=URI:URN:tizen:packageid=,URI:URN:tizen:deviceid=DUID000000,"
           "URI:URN:tizen:deviceid=DUID000001,URI:URN:tizen:deviceid=DUID000002,"
           "URI:URN:tizen:deviceid=DUID000003,URI:URN:tizen:deviceid=DUID000004,"
           "URI:URN:tizen:deviceid=DUID000005,URI:URN:tizen:deviceid=DUID000006,"
           "URI:URN:tizen:deviceid=DUID000007,URI:URN:tizen:deviceid=DUID000008,"
           "URI:URN:tizen:deviceid=DUID000009,URI:URN:tizen:deviceid=DUID000010")},
      {"a 1024-bit key", CertificateRole::Distributor, Csr(kDistributorSubject, kDistributorSan, 1024)},
      {"no PEM", CertificateRole::Author, "junk"},
  };
  for (const Case& c : cases) {
    const ServiceAnswer answer = RequestCertificate(fake_->url(), c.role, s.outcome.account, c.csr);
    EXPECT_EQ(answer.kind, ServiceAnswer::Kind::Refused) << c.what;
    // Either status counts as a refusal of the request's content.
    EXPECT_TRUE(answer.error.status == 400 || answer.error.status == 422) << c.what << " " << answer.error.status;
  }
}

TEST_F(ServiceFlow, EveryWayARequestFails) {
  const SignedIn s = SignIn(*fake_, "post");
  ASSERT_EQ(s.outcome.kind, CallbackOutcome::Kind::Accepted);
  const std::string csr = Csr("/CN=tester@example.com");
  SignInAccount wrongToken = s.outcome.account;
  // One extra character makes the token wrong. The fake answers 401 with the name and code tested
  // below.
  wrongToken.accessToken += "x";
  const ServiceAnswer refused = RequestCertificate(fake_->url(), CertificateRole::Author, wrongToken, csr);
  EXPECT_EQ(refused.kind, ServiceAnswer::Kind::Refused);
  EXPECT_EQ(refused.error.status, 401);
  EXPECT_EQ(refused.error.code, "301");
  EXPECT_EQ(refused.error.name, "BadCredentialsException");

  // A second fake, told by its options to answer the authors' endpoint with 403.
  const FakeSamsung busy({"--fail", "authors=403"});
  const ServiceAnswer tooMany = RequestCertificate(busy.url(), CertificateRole::Author, s.outcome.account, csr);
  EXPECT_EQ(tooMany.kind, ServiceAnswer::Kind::Refused);
  EXPECT_EQ(tooMany.error.status, 403);

  // A server whose certificate the system does not trust: never talked to.
  const FakeSamsung untrusted({"--tls"});
  // The TLS failure happens before any request is sent, so the fake's requests.log stays empty.
  const ServiceAnswer tls = RequestCertificate(untrusted.url(), CertificateRole::Author, s.outcome.account, csr);
  EXPECT_EQ(tls.kind, ServiceAnswer::Kind::Unreachable);
  EXPECT_EQ(tls.transport.failure, HttpsAnswer::Failure::Tls) << tls.transport.detail;
  EXPECT_EQ(ReadText(untrusted.folder() + "/requests.log"), "");

  // Port 1 refuses connections. No name server answers in this namespace. An ftp address is not
  // one a request can be sent to.
  struct Case {
    const char* base;
    HttpsAnswer::Failure failure;
  } unreachable[] = {
      {"http://127.0.0.1:1", HttpsAnswer::Failure::NoConnection},
      // In this namespace nothing but loopback exists: no name server answers.
      {"https://velmora-test.invalid", HttpsAnswer::Failure::NameNotResolved},
      {"ftp://127.0.0.1", HttpsAnswer::Failure::BadAddress},
  };
  // Each fails before any answer arrives, so each must be Unreachable with its own kind of
  // transport failure.
  for (const Case& c : unreachable) {
    const ServiceAnswer answer = RequestCertificate(c.base, CertificateRole::Author, s.outcome.account, csr);
    EXPECT_EQ(answer.kind, ServiceAnswer::Kind::Unreachable) << c.base;
    EXPECT_EQ(answer.transport.failure, c.failure) << c.base << ": " << answer.transport.detail;
  }
}

}  // namespace
}  // namespace velmora::signin
