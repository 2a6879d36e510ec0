// A TV that asks for a key, played by tvsim: the first connect waits for the TV's user to allow
// this PC (saying so once) and the next ones sign straight through; a user who never allows
// ends the connect within its bound; the key is made once, for the user alone, and is what the
// TV was sent byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace {

constexpr char kNotice[] = "the TV may be asking on its screen to allow this PC";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

unsigned mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string userAtHost() {
  auto r = harness::run({"/bin/sh", "-c", "printf %s@%s \"$(id -un)\" \"$(hostname)\""}, {});
  return r.out;
}

TEST(KeyExchange, TheFirstConnectWaitsForTheTvsUserAndTheNextSignsStraightThrough) {
  std::string dir = harness::tempDir("auth");
  harness::TvSim tv({"--auth", "known-keys=" + dir + "/keys", "--auth-confirm-after", "2"}, dir + "/state");
  harness::Bridge b;
  const std::string key = dir + "/profile/velmora/iu.key";
  b.env["IU_KEY_FILE"] = key;
  b.env["IU_TRACE"] = dir + "/trace";

  auto first = b.iu({"connect", tv.address()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(count(first.out, kNotice), 1) << first.out;
  EXPECT_NE(first.out.find("connected to " + tv.address()), std::string::npos) << first.out;
  EXPECT_GE(first.seconds, 2.0);
  EXPECT_LT(first.seconds, 12.0);  // making the key takes seconds on a loaded machine
  // Made for the user alone, in folders of the user's alone.
  EXPECT_EQ(mode(key), 0600u);
  EXPECT_EQ(mode(dir + "/profile/velmora"), 0700u);
  // What CryptoAPI exports and imports, and OpenSSL reads as MSBLOB: one file serves both builds.
  auto check = harness::run({"/usr/bin/openssl", "rsa", "-inform", "MSBLOB", "-in", key, "-check", "-noout"}, {});
  EXPECT_EQ(check.status, 0) << check.err;
  // The TV keeps what it was sent: computed again from the key file, independently.
  auto line = harness::run({"/usr/bin/python3", TESTS_DIR "/tv_key_line.py", key, userAtHost()}, {});
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(harness::readFile(dir + "/keys"), line.out);
  std::string keyText = harness::readFile(key);

  // A new server, as after the installer's kill-server: the TV now knows the key.
  ASSERT_EQ(b.iu({"kill-server"}).status, 0);
  std::string traceBefore = harness::readFile(dir + "/trace");
  auto second = b.iu({"connect", tv.address()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(count(second.out, kNotice), 0) << second.out;
  EXPECT_LT(second.seconds, 3.0);
  std::string trace = harness::readFile(dir + "/trace").substr(traceBefore.size());
  EXPECT_EQ(count(trace, "AUTH 2"), 1) << trace;
  EXPECT_EQ(count(trace, "AUTH 3"), 0) << trace;
  EXPECT_EQ(harness::readFile(dir + "/keys"), line.out);
  EXPECT_EQ(harness::readFile(key), keyText);
  auto shell = b.iu({"shell", "0", "applist"});
  EXPECT_EQ(shell.status, 0) << shell.err;
}

// The connect's end, and its time, for a user who never allows and for a TV that refuses.
TEST(KeyExchange, ATvThatNeverLetsThePcInEndsTheConnectWithItsReason) {
  struct Case {
    std::vector<std::string> tvsim;
    int notices;
    std::string message;
    double atLeast, below;  // seconds; making the key takes some on a loaded machine
  };
  const std::vector<Case> cases = {
      {{"--auth-confirm-after", "never"},
       1,
       "the TV did not accept this PC's key within 2 s (allow this PC on the TV's screen and try again)",
       2,
       5},
      {{"--fault", "auth"}, 1, "the TV asks for an authentication key (AUTH) and refused this PC's key", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tvsim.back());
    std::string dir = harness::tempDir("auth");
    std::vector<std::string> args = {"--auth", "known-keys=" + dir + "/keys"};
    args.insert(args.end(), c.tvsim.begin(), c.tvsim.end());
    harness::TvSim tv(args, dir + "/state");
    harness::Bridge b;
    b.env["IU_ALLOW_WAIT"] = "2";
    auto r = b.iu({"connect", tv.address()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, kNotice), c.notices) << r.out;
    EXPECT_NE(r.err.find("error: failed to connect to " + tv.address() + ": " + c.message), std::string::npos) << r.err;
    EXPECT_GE(r.seconds, c.atLeast);
    EXPECT_LT(r.seconds, c.below);
    EXPECT_EQ(harness::readFile(dir + "/keys"), "");
  }
}

// A key file that holds no key is named and left as it is: the TV may know the key it held.
TEST(KeyExchange, AKeyFileThatHoldsNoKeyIsNamedAndKept) {
  std::string dir = harness::tempDir("auth");
  harness::TvSim tv({"--auth", "known-keys=" + dir + "/keys"}, dir + "/state");
  harness::Bridge b;
  b.env["IU_KEY_FILE"] = dir + "/iu.key";
  harness::writeFile(dir + "/iu.key", "not a key\n");
  auto r = b.iu({"connect", tv.address()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the TV asks for an authentication key (AUTH), and this PC's key '" + dir +
                       "/iu.key': not a private key blob"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(harness::readFile(dir + "/iu.key"), "not a key\n");
}

}  // namespace
