// iu against tvsim on loopback: the installer's eleven invocations on both TV generations, and
// the cases around them.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>

#include "failure.h"
#include "harness.h"
#include "wire.h"

namespace {

namespace fs = std::filesystem;
using harness::Bridge;
using harness::TvSim;

// The signed sample is kept unpacked; tests pack it with storedZip. The second sample yields
// "Invalid signature" when installed.
const std::string kSample = TESTDATA_DIR "/wgt";
const std::string kNegativeHash = TESTDATA_DIR "/wgt_negative_hash";
const std::string kAppId = "N75lVtaOnD.TestApp";  // the id in the signed sample's config.xml

// Per-generation paths: uploadFolder is where packages are pushed, installRoot is what
// getappinstallpath prints.
struct Generation {
  const char* year;
  const char* uploadFolder;
  const char* installRoot;
};

const Generation k2016{"2016", "/opt/usr/apps/tmp", "/opt/usr/apps"};
const Generation k2019{"2019", "/home/owner/share/tmp/sdk_tools/tmp", "/home/owner/share/tmp/sdk_tools"};

// A TV that trusts the sample's own issuing CAs, checking at a time inside their validity.
std::vector<std::string> trustingArgs(const std::string& dir, const Generation& g) {
  // The author CA is taken from author-signature.xml and the distributor CA from signature1.xml,
  // then written under dir so TvSim can load them by path.
  harness::writeFile(dir + "/author-ca.pem", harness::issuerPem(harness::readFile(kSample + "/author-signature.xml")));
  harness::writeFile(dir + "/distributor-ca.pem", harness::issuerPem(harness::readFile(kSample + "/signature1.xml")));
  return {"--generation",     g.year,
          "--model",          "UE43TEST",
          "--author-ca",      dir + "/author-ca.pem",
          "--distributor-ca", dir + "/distributor-ca.pem",
          "--verify-time",    "2018-06-01T00:00:00"};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The largest packet the tool sent the TV, by its wire trace.
std::size_t largestPacketSent(const std::string& trace, const std::string& tv) {
  // Stays 0 when no line matches; the callers expect a positive value or an exact size.
  std::size_t largest = 0;
  const std::regex sent("server: -> " + std::regex_replace(tv, std::regex("\\."), "\\.") +
                        " [A-Z]{4}[^\n]* \\(([0-9]+) bytes\\)");
  for (std::sregex_iterator it(trace.begin(), trace.end(), sent), end; it != end; ++it)
    largest = std::max<std::size_t>(largest, std::stoul((*it)[1]));
  return largest;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Counts matches that do not overlap, because the search resumes after each one: "aaaa" holds
  // "aa" twice.
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// A TV the installation runs against: its generation and the quirks of real sets it plays.
struct InstallTv {
  const char* name;
  Generation g;
  std::vector<std::string> quirks = {};
  std::uint32_t packetLimit = 64 * 1024;  // the most the tool may put in one packet
  int handshakesRetried = 0;              // connects the TV drops before its handshake
  bool refusesMkdir = false;              // by resetting the link
};

// Only the 2016 sets and MaxData4KiB cap packets at 4096; every other TV, 1 MiB max-data included,
// is held to the 64 KiB default.
const InstallTv kInstallTvs[] = {
    {.name = "TV2016", .g = k2016, .packetLimit = 4096},
    {.name = "TV2019", .g = k2019},
    // The first connect meets a dropped handshake, and so does the one after kill-server.
    {.name = "DroppedHandshakes",
     .g = k2019,
     .quirks = {"--fault", "drop-handshakes=1", "--fault", "drop-handshake-after-close"},
     .handshakesRetried = 2},
    // mkdir refused by resetting the link: the next command dials the TV again.
    {.name = "LinkResetOnARefusedCommand",
     .g = k2019,
     .quirks = {"--fault", "refuse-mkdir", "--fault", "reset-link-instead-of-refusing"},
     .refusesMkdir = true},
    // 30 s without a word inside one command: longer than every gap the tool allows elsewhere.
    {.name = "Silent2016InstallOf30s", .g = k2016, .quirks = {"--install-duration", "30"}, .packetLimit = 4096},
    {.name = "MaxData4KiB", .g = k2019, .quirks = {"--max-data", "4096"}, .packetLimit = 4096},
    {.name = "MaxData64KiB", .g = k2019, .quirks = {"--max-data", "65536"}},
    {.name = "MaxData1MiB", .g = k2019, .quirks = {"--max-data", "1048576"}},
};

// gtest prints parameters with this, so failure messages name the TV.
void PrintTo(const InstallTv& tv, std::ostream* os) { *os << tv.name; }

class InstallSequence : public ::testing::TestWithParam<InstallTv> {};

TEST_P(InstallSequence, TheElevenInvocationsInstallTheWidget) {
  const InstallTv& t = GetParam();
  const Generation& g = t.g;
  std::string dir = harness::tempDir("sequence");
  auto args = trustingArgs(dir, g);
  args.insert(args.end(), t.quirks.begin(), t.quirks.end());
  TvSim tv(args, dir + "/state");
  Bridge b;
  // IU_TRACE makes the tool write the wire trace that the final checks read.
  b.env["IU_TRACE"] = dir + "/trace.txt";
  std::string wgt = dir + "/Velmora.wgt";
  harness::writeFile(wgt, harness::storedZip(harness::readTree(kSample)));
  const std::string d = g.uploadFolder, remote = d + "/Velmora.wgt";
  // TvSim keeps the TV's filesystem under state()/fs, so a remote path maps to a local file there.
  const std::string onTv = tv.state() + "/fs" + remote;

  // With no server running, kill-server reports so and still exits 0.
  auto r = b.iu({"kill-server"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "info: server not running\n");

  // The first command starts the server, on the port given in the Bridge's IU_SERVER_PORT.
  r = b.iu({"connect", tv.address()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "* Server is not running. Start it now on port " + b.env["IU_SERVER_PORT"] + " *\n"));
  EXPECT_TRUE(has(r.out, "connecting to " + tv.address() + " ...\nconnected to " + tv.address() + "\n")) << r.out;

  r = b.iu({"devices"});
  std::string serial = tv.address() + std::string(20 - tv.address().size(), ' ');
  EXPECT_EQ(r.out, "List of devices attached \n" + serial + "\tdevice    \tUE43TEST\n");

  r = b.iu({"shell", "0", "getappinstallpath"});
  // The TV's shell runs on a terminal: CR LF ends every line.
  EXPECT_EQ(r.out, std::string(g.installRoot) + "\r\n");

  // On this first run the app is not installed, so only the uninstall line and cmd_ret:0 are
  // checked; the second run at the end expects "uninstall completed".
  r = b.iu({"shell", "0", "vd_appuninstall", kAppId + ";", "echo", "cmd_ret:$?;"});
  EXPECT_TRUE(has(r.out, "uninstall " + kAppId + "\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\r\ncmd_ret:0\r\n")) << r.out;

  r = b.iu({"shell", "0", "mkdir", d});
  // This TV answers mkdir by resetting the link; the push that follows must dial again, which the
  // trace check at the end counts.
  if (t.refusesMkdir) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: shell: device " + tv.address() + ": the TV closed the connection\n");
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(tv.state() + "/fs" + d));
  }

  r = b.iu({"push", wgt, remote});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "1 file(s) pushed. 0 file(s) skipped.\n")) << r.out;
  EXPECT_EQ(harness::readFile(onTv), harness::readFile(wgt));

  // 50 s covers the 30 s the silent 2016 TV takes to install.
  r = b.iu({"shell", "0", "vd_appinstall", kAppId, remote + ";", "echo", "cmd_ret:$?;"}, std::chrono::seconds(50));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "package_path " + remote + "\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "app_id[" + kAppId + "] install completed\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\r\ncmd_ret:0\r\n")) << r.out;
  // A 2016 TV says nothing while it installs.
  EXPECT_EQ(has(r.out, "installing["), g.year != k2016.year) << r.out;

  // Removing the package file leaves the installed app listed, as applist shows next.
  r = b.iu({"shell", "0", "rmfile", remote});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(onTv));

  r = b.iu({"shell", "0", "applist"});
  EXPECT_TRUE(has(r.out, "\t'TestApp'\t '" + kAppId + "'\r\n")) << r.out;

  // Stopping a running server prints nothing; a second kill-server then reports it gone.
  r = b.iu({"kill-server"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(b.iu({"kill-server"}).out, "info: server not running\n");

  // A second installation run finds the widget and removes it first.
  EXPECT_EQ(b.iu({"connect", tv.address()}).status, 0);
  r = b.iu({"shell", "0", "vd_appuninstall", kAppId + ";", "echo", "cmd_ret:$?;"});
  EXPECT_TRUE(has(r.out, "app_id[" + kAppId + "] uninstall completed\r\n")) << r.out;

  std::string trace = harness::readFile(dir + "/trace.txt");
  std::size_t largest = largestPacketSent(trace, tv.address());
  EXPECT_GT(largest, 0u);
  EXPECT_LE(largest, t.packetLimit);
  // DroppedHandshakes expects 2: one drop on the first connect and one on the connect after
  // kill-server.
  EXPECT_EQ(count(trace, "before its handshake; trying again"), std::size_t(t.handshakesRetried));
  EXPECT_EQ(count(trace, "dialling " + tv.address() + " again\n"), t.refusesMkdir ? 1u : 0u);
}

// The name function gives each instance a readable name, e.g.
// TVs/InstallSequence.TheElevenInvocationsInstallTheWidget/TV2016.
INSTANTIATE_TEST_SUITE_P(TVs, InstallSequence, ::testing::ValuesIn(kInstallTvs),
                         [](const auto& info) { return std::string(info.param.name); });

// A TV that closes fresh connections before its handshake: three tries, 400 ms apart.
TEST(Connect, TriesThreeTimesWhenTheTvDropsItsHandshake) {
  std::string dir = harness::tempDir("drops");
  // With 2 drops the third try gets through; with 3 every try fails and connect exits 1.
  for (int drops : {2, 3}) {
    TvSim tv({"--fault", "drop-handshakes=" + std::to_string(drops)}, dir + "/" + std::to_string(drops));
    Bridge b;
    auto r = b.iu({"connect", tv.address()});
    if (drops < 3) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(has(r.out, "connected to " + tv.address() + "\n")) << r.out;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(has(
          r.err, "error: failed to connect to " + tv.address() + ": the TV closed the connection without a handshake"))
          << r.err;
    }
    // The elapsed time is only printed for a reader of the log, never asserted.
    std::printf("  %d dropped handshakes: connect ended with %d in %.2f s\n", drops, r.status, r.seconds);
  }
}

// A push of each size onto TVs that announce each packet limit: every file arrives whole, and
// the tool fills packets up to the TV's limit, never over 64 KiB.
struct PushTv {
  const char* name;
  Generation g;
  std::vector<std::string> args;
  std::size_t largestPacket;
};

// largestPacket is the exact size expected: the TV's limit, but never above 65536, so the 1 MiB TV
// still gets 65536.
const PushTv kPushTvs[] = {
    {"TV2016", k2016, {}, 4096},
    {"TV2019", k2019, {}, 65536},
    {"MaxData4KiB", k2019, {"--max-data", "4096"}, 4096},
    {"MaxData64KiB", k2019, {"--max-data", "65536"}, 65536},
    {"MaxData1MiB", k2019, {"--max-data", "1048576"}, 65536},
};

void PrintTo(const PushTv& tv, std::ostream* os) { *os << tv.name; }

class Push : public ::testing::TestWithParam<PushTv> {};

TEST_P(Push, FilesOfEverySizeArriveWhole) {
  const PushTv& t = GetParam();
  const Generation& g = t.g;
  std::string dir = harness::tempDir("push");
  auto args = t.args;
  // The generation flags come after the TV's own arguments.
  args.insert(args.end(), {"--generation", g.year});
  TvSim tv(args, dir + "/state");
  Bridge b;
  b.env["IU_TRACE"] = dir + "/trace.txt";
  ASSERT_EQ(b.iu({"connect", tv.address()}).status, 0);
  // A fixed seed gives the same file contents on every run.
  std::mt19937 rng(7);
  // Empty, one byte, one sync chunk, one more, and more than one 256 KiB packet.
  for (std::size_t size : {0u, 1u, 65536u, 65537u, 600u * 1024 + 3}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = char(rng());
    std::string local = dir + "/file" + std::to_string(size);
    harness::writeFile(local, bytes);
    // Each file goes into "sub" below the upload folder.
    std::string remote = std::string(g.uploadFolder) + "/sub/file" + std::to_string(size);
    auto r = b.iu({"push", local, remote});
    ASSERT_EQ(r.status, 0) << size << ": " << r.err;
    // The tool's summary states the byte count it sent.
    EXPECT_TRUE(has(r.out, "(" + std::to_string(size) + " bytes in ")) << r.out;
    EXPECT_EQ(harness::readFile(tv.state() + "/fs" + remote), bytes) << size;
  }
  // Into a folder: the file keeps its name.
  ASSERT_EQ(b.iu({"push", dir + "/file1", g.uploadFolder}).status, 0);
  EXPECT_TRUE(fs::exists(tv.state() + "/fs" + g.uploadFolder + "/file1"));
  // Equality, not an upper bound: a 600 KiB file must have filled packets up to the limit.
  EXPECT_EQ(largestPacketSent(harness::readFile(dir + "/trace.txt"), tv.address()), t.largestPacket);
}

INSTANTIATE_TEST_SUITE_P(TVs, Push, ::testing::ValuesIn(kPushTvs),
                         [](const auto& info) { return std::string(info.param.name); });

// Each test gets a fresh temporary folder and its own Bridge.
class Tool : public ::testing::Test {
 protected:
  std::string dir = harness::tempDir("tool");
  Bridge b;
};

TEST_F(Tool, APackageChangedAfterSigningIsRefused) {
  TvSim tv(trustingArgs(dir, k2019), dir + "/state");
  harness::writeFile(dir + "/bad.wgt", harness::storedZip(harness::readTree(kNegativeHash)));
  std::string remote = std::string(k2019.uploadFolder) + "/bad.wgt";
  b.iu({"connect", tv.address()});
  ASSERT_EQ(b.iu({"push", dir + "/bad.wgt", remote}).status, 0);
  auto r = b.iu({"shell", "0", "vd_appinstall", kAppId, remote + ";", "echo", "cmd_ret:$?;"});
  EXPECT_TRUE(has(r.out, "app_id[" + kAppId +
                             "] install failed[118, -12], reason: Check certificate error : "
                             ":Invalid signature:<-4>\r\n"))
      << r.out;
  // The installation fails, yet cmd_ret is 0: it reports the status of the command string as the
  // TV ran it, not of the install.
  EXPECT_TRUE(has(r.out, "cmd_ret:0\r\n"));
  EXPECT_FALSE(has(b.iu({"shell", "0", "applist"}).out, kAppId));
}

TEST_F(Tool, ASecondConnectKeepsTheFirst) {
  TvSim tv({}, dir + "/state");
  EXPECT_EQ(b.iu({"connect", tv.address()}).status, 0);
  auto r = b.iu({"connect", tv.address()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "connecting to " + tv.address() + " ...\n" + tv.address() + " is already connected\n");
  auto list = b.iu({"devices"}).out;
  // The header plus one device line: the second connect added no entry.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
}

TEST_F(Tool, ConnectWithoutPortUsesTheTvPort) {
  auto r = b.iu({"connect", "127.0.0.1"});
  // No TV listens; only the default port in the progress line is checked.
  EXPECT_TRUE(has(r.out, "connecting to 127.0.0.1:26101 ...")) << r.out;
}

TEST_F(Tool, NoTvConnected) {
  auto r = b.iu({"shell", "0", "applist"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: target not found\n");
}

TEST_F(Tool, NothingListening) {
  // freePort gives a port nobody listens on, so the connect is refused.
  std::string target = "127.0.0.1:" + std::to_string(harness::freePort());
  auto r = b.iu({"connect", target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "error: failed to connect to remote target '127.0.0.1': ")) << r.err;
}

// The installer redirects only stdout into its step logs: a failed step's log must hold the
// reason, while a terminal shows it once.
TEST_F(Tool, ErrorsReachARedirectedLogAndATerminalOnce) {
  std::string target = "127.0.0.1:" + std::to_string(harness::freePort());
  const std::string reason = "error: failed to connect to remote target '127.0.0.1': Connection refused";
  const std::string log = dir + "/log.txt";
  struct Case {
    const char* name;
    std::string shell;  // runs "$@", the iu command line
    std::size_t timesInLog;
  };
  // The expectations: with stdout redirected, the reason reaches it exactly once, even when stderr
  // shares the file; with a terminal as stdout, the reason appears only on stderr.
  const Case cases[] = {
      {"stdout alone to a file", "exec \"$@\" > " + log, 1},
      {"both to one file", "exec \"$@\" > " + log + " 2>&1", 1},
      // script(1) gives iu a terminal as stdout and records what the terminal showed.
      {"stdout a terminal", "exec script -qec \"$* 2>" + dir + "/err.txt\" " + log + " >/dev/null", 0},
  };
  for (const Case& c : cases) {
    // In sh -c the word "sh" becomes $0, so "$@" is IU_PATH connect target.
    auto r = harness::run({"/bin/sh", "-c", c.shell, "sh", IU_PATH, "connect", target}, b.env);
    EXPECT_EQ(r.status, 1) << c.name;
    // Each case overwrites the log, so counts do not carry over.
    std::string text = harness::readFile(log);
    EXPECT_TRUE(has(text, "connecting to " + target + " ...")) << c.name << ": " << text;
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(reason, at)) != std::string::npos; at += reason.size()) ++count;
    EXPECT_EQ(count, c.timesInLog) << c.name << ": " << text;
  }
  // Only the terminal case writes err.txt, where the reason must appear once.
  EXPECT_EQ(harness::readFile(dir + "/err.txt"), reason + "\n");
}

TEST_F(Tool, ATvThatDoesNotKnowThisPc) {
  TvSim tv({"--host-pc", "127.0.0.2"}, dir + "/state");
  auto r = b.iu({"connect", tv.address()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      has(r.err, "error: failed to connect to " + tv.address() + ": the TV closed the connection without a handshake"))
      << r.err;
  EXPECT_LT(r.seconds, 3.0);
}

// Commands at once after the TV ended the link by refusing one: one of them dials it again and
// all run on that new link.
TEST_F(Tool, CommandsAfterALinkResetShareOneNewLink) {
  TvSim tv({"--fault", "refuse-mkdir", "--fault", "reset-link-instead-of-refusing"}, dir + "/state");
  b.env["IU_TRACE"] = dir + "/trace.txt";
  ASSERT_EQ(b.iu({"connect", tv.address()}).status, 0);
  EXPECT_EQ(b.iu({"shell", "0", "mkdir", k2019.uploadFolder}).status, 1);
  // Three clients start in the background at once, with $0 being IU_PATH; the `&&` chain of waits
  // makes the status 0 only if all three succeed.
  auto r = harness::run({"/bin/sh", "-c",
                         "\"$0\" shell 0 getappinstallpath & a=$!; \"$0\" shell 0 getappinstallpath & b=$!; "
                         "\"$0\" shell 0 getappinstallpath & c=$!; wait $a && wait $b && wait $c",
                         IU_PATH},
                        b.env);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string root = std::string(k2019.installRoot) + "\r\n";
  EXPECT_EQ(r.out, root + root + root);
  // Exactly one redial: the three clients shared the new link.
  EXPECT_EQ(count(harness::readFile(dir + "/trace.txt"), "dialling " + tv.address() + " again\n"), 1u);
}

TEST_F(Tool, ShellCommandsOutsideTheTvsSetAreRefused) {
  TvSim tv({}, dir + "/state");
  b.iu({"connect", tv.address()});
  // Without the "0" the service falls outside the TV's set and is refused.
  auto r = b.iu({"shell", "ls", "/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "error: closed (" + tv.address() + " refused the service)")) << r.err;
}

TEST_F(Tool, PushOutsideTheUploadFolderFails) {
  // A 2016 TV rejects a push into the 2019 upload folder, and the error comes at close.
  TvSim tv({"--generation", "2016"}, dir + "/state");
  b.iu({"connect", tv.address()});
  harness::writeFile(dir + "/a.wgt", "package");
  auto r = b.iu({"push", dir + "/a.wgt", std::string(k2019.uploadFolder) + "/a.wgt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "error: failed to close '" + std::string(k2019.uploadFolder) + "/a.wgt': Permission denied"))
      << r.err;
}

// SEND carries "path,mode" in at most 1024 bytes: a path of 1018 with its ",33261". A folder's
// path with the file's name is held to that too.
TEST_F(Tool, RemotePathsUpToTheTvsLimit) {
  TvSim tv({}, dir + "/state");
  ASSERT_EQ(b.iu({"connect", tv.address()}).status, 0);
  harness::writeFile(dir + "/a.wgt", "package");
  auto folderOfLength = [&](std::size_t n) {
    std::string f = k2019.uploadFolder;
    while (f.size() < n) f += "/" + std::string(std::min<std::size_t>(200, n - f.size() - 1), 'd');
    fs::create_directories(tv.state() + "/fs" + f);
    return f;
  };
  // With "/a.wgt" (6 bytes) these give remote paths of 1018 and 1019.
  const std::string fits = folderOfLength(1018 - 6), over = folderOfLength(1019 - 6);
  auto r = b.iu({"push", dir + "/a.wgt", fits});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::readFile(tv.state() + "/fs" + fits + "/a.wgt"), "package");
  r = b.iu({"push", dir + "/a.wgt", over});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: push: the remote path '" + over + "/a.wgt' is 1019 bytes long, more than the 1018 the TV takes\n");
  // The refused push must leave the TV working.
  EXPECT_EQ(b.iu({"shell", "0", "applist"}).status, 0) << "the TV is gone";
}

TEST_F(Tool, PushOfAMissingFile) {
  auto r = b.iu({"push", dir + "/none.wgt", "/opt/usr/apps/tmp/none.wgt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: push: cannot open '" + dir + "/none.wgt': No such file or directory\n");
}

// Anything but a regular file would hold the TV for ever (a pipe waits for a writer, a device
// never ends): refused at once, and the TV is free for the next command.
TEST_F(Tool, PushRefusesWhatIsNotARegularFile) {
  TvSim tv({}, dir + "/state");
  ASSERT_EQ(b.iu({"connect", tv.address()}).status, 0);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "not a regular file (a pipe or a device)"},
      {"/dev/zero", "not a regular file (a pipe or a device)"},
      {dir, "a folder, not a file"},
  };
  for (const auto& [local, why] : cases) {
    // The 5 s limit stops a push that hangs; the check below demands less than 1 s.
    auto r = b.iu({"push", local, std::string(k2019.uploadFolder) + "/x"}, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 1) << local;
    EXPECT_EQ(r.err, "error: push: cannot open '" + local + "': " + why + "\n");
    EXPECT_LT(r.seconds, 1.0) << local;
  }
  auto r = b.iu({"shell", "0", "applist"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.seconds, 1.0);
}

// Bytes sent straight to the server's port, and all it answers until it closes.
std::string askServer(int port, const std::string& bytes) {
  // Returns an empty reply when connecting or sending fails.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // MSG_NOSIGNAL keeps a server that has closed from killing the test with SIGPIPE.
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
    pollfd p{s, POLLIN, 0};
    char buf[4096];
    // Reads until the server closes, recv fails, or 5 s pass without data.
    for (ssize_t n; ::poll(&p, 1, 5000) > 0 && (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
      reply.append(buf, std::size_t(n));
  }
  ::close(s);
  return reply;
}

// Push requests that our client never sends, from another program on this PC: each gets a
// FAIL with the reason, none holds the TV.
TEST_F(Tool, TheServerAnswersEveryBadPushRequestWithAReason) {
  TvSim tv({}, dir + "/state");
  ASSERT_EQ(b.iu({"connect", tv.address()}).status, 0);
  const std::string fifo = dir + "/fifo", remote = "push:/opt/usr/apps/tmp/x";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // In these requests SEND names a local file, which the server itself opens.
  auto send = [](const std::string& path) { return wire::syncRequest(wire::kSyncSend, path); };
  const std::pair<std::string, std::string> cases[] = {
      {wire::encodeRequest(remote) + send(fifo), "cannot open '" + fifo + "': not a regular file"},
      {wire::encodeRequest(remote) + send("/dev/zero"), "cannot open '/dev/zero': not a regular file"},
      {wire::encodeRequest(remote) + send(dir), "a folder, not a file"},
      {wire::encodeRequest("push:") + send(dir + "/a"), "not a remote path of 1 to 1018 bytes"},
      {wire::encodeRequest(std::string("push:/a\0b", 9)) + send(dir + "/a"), "not a remote path of 1 to 1018 bytes"},
      {wire::encodeRequest(remote) + send(""), "malformed local path after push"},
      {wire::encodeRequest(remote) + send(std::string("/tmp/a\0b", 8)), "local path holds a NUL byte"},
  };
  int port = std::stoi(b.env["IU_SERVER_PORT"]);
  for (const auto& [request, why] : cases) {
    auto started = std::chrono::steady_clock::now();
    // host:transport-any first picks the single connected TV, as the client does.
    std::string reply = askServer(port, wire::encodeRequest("host:transport-any") + request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << why;
    // The first OKAY answers the transport; the FAIL answers the push. decodeFailure reads what
    // follows the first 12 bytes.
    ASSERT_GE(reply.size(), 12u) << why << ": '" << reply << "'";
    EXPECT_EQ(reply.substr(0, 8), "OKAYFAIL") << why;
    EXPECT_TRUE(has(wire::decodeFailure(reply.substr(12)).detail, why)) << reply;
  }
  auto r = b.iu({"shell", "0", "applist"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.seconds, 1.0);
}

TEST_F(Tool, CapabilityOfEachGeneration) {
  TvSim tv2016({"--generation", "2016"}, dir + "/a");
  TvSim tv2019({"--generation", "2019"}, dir + "/b");
  b.iu({"connect", tv2016.address()});
  auto r = b.iu({"capability"});
  EXPECT_TRUE(has(r.out, "filesync_support:push\n")) << r.out;
  EXPECT_FALSE(has(r.out, "sdk_toolpath"));
  // kill-server drops the 2016 link so that the next connect makes the 2019 TV the only one.
  b.iu({"kill-server"});
  b.iu({"connect", tv2019.address()});
  EXPECT_TRUE(has(b.iu({"capability"}).out, "sdk_toolpath:/home/owner/share/tmp/sdk_tools\n"));
}

TEST_F(Tool, WireTraceWithHexDumps) {
  TvSim tv({}, dir + "/state");
  b.env["IU_TRACE"] = dir + "/trace.txt";
  b.iu({"connect", tv.address()});
  b.iu({"shell", "0", "applist"});
  std::string trace = harness::readFile(dir + "/trace.txt");
  EXPECT_TRUE(has(trace, "-> " + tv.address() + " CNXN")) << trace;
  EXPECT_TRUE(has(trace, "  0000  43 4e 58 4e")) << trace;  // the CNXN header, dumped
  EXPECT_TRUE(has(trace, "client: asks shell:0 applist"));
}

TEST_F(Tool, UsageErrors) {
  auto r = b.iu({"instal"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: unknown command 'instal'\nrun 'iu help' for the commands\n");
  // Over-long texts are refused before any request is made, naming the limit.
  r = b.iu({"shell", "0", std::string(2041, 'a')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: the shell command is 2043 bytes long, more than the 2042 the server takes\n"
            "run 'iu help' for the commands\n");
  // 3601 is one over the 3600 s upper bound.
  b.env["IU_COMMAND_LIMIT"] = "3601";
  EXPECT_TRUE(has(b.iu({"devices"}).err, "IU_COMMAND_LIMIT is not 1 to 3600 seconds"));
  b.env.erase("IU_COMMAND_LIMIT");
  // The letter o sits where a zero would be.
  b.env["IU_SERVER_PORT"] = "26o99";
  EXPECT_TRUE(has(b.iu({"devices"}).err, "IU_SERVER_PORT is not a port number"));
}

}  // namespace
