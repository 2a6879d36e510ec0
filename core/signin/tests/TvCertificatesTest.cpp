// The whole run against the stand-ins, as a front end calls it: an empty folder to a pair for the
// TV, a second TV added with the author kept, and each failure leaving the folder as it was.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "CertificateFolder.h"
#include "Endpoints.h"
#include "Explain.h"
#include "FakeServices.h"
#include "Loopback.h"
#include "TvCertificates.h"

namespace velmora::signin {
namespace {

using Kind = TvCertificatesResult::Kind;
using test::FakeSamsung;
using test::ReadText;

// Records everything shown, including addresses to open by hand, and answers KeepWaiting with
// false on the cancelAt-th call; the counter starts at 1, so the default -1 never cancels.
class RecordingHost : public SignInHost {
 public:
  void Show(const std::string& text) override { shown += text + "\n"; }
  bool KeepWaiting() override { return ++asked != cancelAt; }
  void OpenByHand(const std::string& text) override { shown += "by hand: " + text + "\n"; }
  std::string shown;
  int asked = 0;
  int cancelAt = -1;
};

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  // A folder that does not exist yields an empty map instead of reaching directory_iterator.
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadText(entry.path().string());
  }
  return files;
}

struct Outcome {
  TvCertificatesResult result;
  std::string shown;
};

// Points the certificate folder, both service addresses and the browser at the fake through
// environment variables, then runs MakeTvCertificates once with a fresh RecordingHost; browser
// picks FAKE_BROWSER_MODE, and "missing" also points VELMORA_BROWSER at a path that does not
// exist.
Outcome MakeFor(const FakeSamsung& fake, const std::string& folder, const std::string& duid,
                const char* browser = "post", int cancelAt = -1) {
  ::setenv("VELMORA_CERT_DIR", folder.c_str(), 1);
  ::setenv("VELMORA_SAMSUNG_SIGNIN_URL", fake.url().c_str(), 1);
  ::setenv("VELMORA_SAMSUNG_CERT_URL", fake.url().c_str(), 1);
  // "missing": a browser that does not start.
  const bool missing = std::string(browser) == "missing";
  ::setenv("VELMORA_BROWSER", missing ? "/nonexistent/velmora-browser" : test::FakeBrowser().c_str(), 1);
  ::setenv("FAKE_BROWSER_MODE", browser, 1);
  ::unsetenv("FAKE_BROWSER_LOG");
  RecordingHost host;
  host.cancelAt = cancelAt;
  Outcome run{MakeTvCertificates(duid, kEnglish, host), {}};
  run.shown = host.shown;
  return run;
}

// The first run starts from a folder that does not exist; the second asks for another TV in the
// same folder and must reuse the author while the distributor is reissued for both device ids.
TEST(TvCertificates, FromAnEmptyFolderToAPairThenASecondTvWithTheAuthorKept) {
  const FakeSamsung fake;
  const std::string folder = test::TempFolder("certificates") + "/user";
  const Outcome first = MakeFor(fake, folder, "2DCKJITTLDPSA");
  ASSERT_EQ(first.result.kind, Kind::Made) << ExplainSignIn(first.result, kEnglish);
  EXPECT_FALSE(first.result.authorKept);
  EXPECT_NE(first.shown.find(fake.url() + "/accounts/"), std::string::npos) << first.shown;
  const auto made = Contents(folder);
  // Three files: author.p12, distributor.p12 and password.txt.
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(signing::LoadCertificatesForTv(folder, "2DCKJITTLDPSA").distributor.certificate.deviceIds,
            std::vector<std::string>{"2DCKJITTLDPSA"});
  // Masking with perms::all drops any special bits, leaving only read, write and execute for the
  // owner.
  EXPECT_EQ((std::filesystem::status(folder).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);

  const Outcome second = MakeFor(fake, folder, "SECONDTV0042");
  ASSERT_EQ(second.result.kind, Kind::Made) << ExplainSignIn(second.result, kEnglish);
  EXPECT_TRUE(second.result.authorKept);
  const auto after = Contents(folder);
  EXPECT_EQ(after.at("author.p12"), made.at("author.p12"));
  EXPECT_EQ(after.at("password.txt"), made.at("password.txt"));
  // The distributor file changes because the new certificate lists both TVs.
  EXPECT_NE(after.at("distributor.p12"), made.at("distributor.p12"));
  const signing::CertificatePair pair = signing::LoadCertificatesForTv(folder, "SECONDTV0042");
  EXPECT_EQ(pair.distributor.certificate.deviceIds, (std::vector<std::string>{"2DCKJITTLDPSA", "SECONDTV0042"}));
  EXPECT_EQ(pair.author.certificate.der,
            signing::LoadCertificatePair(folder).author.certificate.der);  // the same author, read again
  // The author was asked for once, the distributor twice.
  const std::string log = ReadText(fake.folder() + "/requests.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

// A successful first run sets the baseline; every failing case then asks for a second TV and must
// leave the folder byte for byte as that baseline.
TEST(TvCertificates, EachFailureSaysSoAndLeavesTheFolderAsItWas) {
  const FakeSamsung good;
  const std::string folder = test::TempFolder("certificates") + "/user";
  ASSERT_EQ(MakeFor(good, folder, "2DCKJITTLDPSA").result.kind, Kind::Made);
  const auto before = Contents(folder);
  // These fakes are started with --fail arguments naming the distributors request and a status.
  const FakeSamsung unauthorised({"--fail", "distributors=401"});
  const FakeSamsung busy({"--fail", "distributors=403"});
  ::setenv("VELMORA_SIGNIN_WAIT_SECONDS", "8", 1);
  // The wait variable is 8 seconds so timeouts end quickly, while the expected words still say 5
  // minutes, so that text does not follow the variable.
  struct Case {
    const char* what;
    const FakeSamsung& fake;
    const char* browser;
    int cancelAt;  // the host's answer that ends the wait (the window closed, Ctrl-C)
    Kind kind;
    const char* words;  // in the English explanation
  } cases[] = {
      {"401", unauthorised, "post", -1, Kind::ServiceRefused, "Sign in again"},
      {"403", busy, "post", -1, Kind::ServiceRefused, "too many requests"},
      {"a state not ours", good, "other-state", -1, Kind::TimedOut, "not finished within 5 minutes"},
      {"no callback", good, "silent", -1, Kind::TimedOut, "not finished within 5 minutes"},
      {"a malformed code", good, "malformed-code", -1, Kind::MalformedCode, "could not be read"},
      {"closed while waiting", good, "silent", 5, Kind::Cancelled, "was stopped"},
      {"no browser starts", good, "missing", -1, Kind::TimedOut, "not finished within 5 minutes"},
  };
  // All cases share one folder, so a case that wrote anything would also break the comparison in
  // every case after it.
  for (const Case& c : cases) {
    // With cancelAt 5, KeepWaiting returns false on its fifth call, which must end the wait as
    // Cancelled.
    const Outcome run = MakeFor(c.fake, folder, "SECONDTV0042", c.browser, c.cancelAt);
    EXPECT_EQ(run.result.kind, c.kind) << c.what;
    EXPECT_NE(ExplainSignIn(run.result, kEnglish).find(c.words), std::string::npos)
        << c.what << ": " << ExplainSignIn(run.result, kEnglish);
    EXPECT_EQ(Contents(folder), before) << c.what;
    // Only when the browser did not start is the user told to open the address by hand.
    const bool byHand =
        run.shown.find("by hand: The browser did not open (/nonexistent/velmora-browser: ") != std::string::npos;
    EXPECT_EQ(byHand, std::string(c.browser) == "missing") << c.what << ": " << run.shown;
    if (byHand) {
      // When the browser did not start, the sign-in address on the fake follows a "sign in:" line.
      EXPECT_NE(run.shown.find("sign in:\n" + c.fake.url() + "/accounts/"), std::string::npos) << run.shown;
    }
  }
  {
    // The port taken by another program.
    const loopback::ListenResult other = loopback::Listen(kCallbackPort);
    // Holding kCallbackPort with another listener means the run's own listener cannot bind it.
    ASSERT_NE(other.socket, loopback::kNoSocket);
    const Outcome run = MakeFor(good, folder, "SECONDTV0042");
    loopback::Close(other.socket);
    EXPECT_EQ(run.result.kind, Kind::PortTaken);
    EXPECT_NE(ExplainSignIn(run.result, kEnglish).find("127.0.0.1:4794"), std::string::npos);
    EXPECT_NE(ExplainSignIn(run.result, kRussian).find("127.0.0.1:4794"), std::string::npos);
    EXPECT_EQ(Contents(folder), before);
  }
  ::unsetenv("VELMORA_SIGNIN_WAIT_SECONDS");
}

}  // namespace
}  // namespace velmora::signin
