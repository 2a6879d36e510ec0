// The services as the TV's daemon answers them: names matched by prefix, the capability and
// sysinfo answers, pushes into the folder the transfer owns with the daemon's bare error texts,
// shell output on a terminal (CR LF), installs by application or package id, the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "harness.h"
#include "raw_link.h"

namespace {

using rawlink::kSampleId;

// The folder getappinstallpath answers; pushes and mkdirs below it are allowed.
const std::string kSdkTools = "/home/owner/share/tmp/sdk_tools";

// Each stream the TV ends by itself closes with CLSE whose first argument is 0.
void expectClosedByTheTv(const std::vector<wire::Packet>& packets) {
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().command, wire::kClse);
  EXPECT_EQ(packets.back().arg0, 0u);
}

// The spent time varies: [N] in its place.
std::string withoutTimes(const std::string& text) {
  // Any run of digits is replaced, so expected outputs can be written as plain text.
  return std::regex_replace(text, std::regex("wascmd is \\[[0-9]+\\]ms"), "wascmd is [N]ms");
}

TEST(Services, NamesAreMatchedByPrefixAsTheDaemonDoes) {
  std::string dir = harness::tempDir("prefix");
  harness::TvSim tv({"--model", "UE43TEST"}, dir + "/state");
  rawlink::RawLink link(tv.port());
  // The plain answer is read once and serves as the expected text for the prefixed names; it holds
  // at least its two framing bytes.
  const std::string capability = rawlink::text(link.runService("capability:"));
  ASSERT_GT(capability.size(), 2u);
  std::string sysinfo;
  for (std::string field : {"2.2.0", "UE43TEST", "Tizen", "5.0", "tv"})
    sysinfo += field + std::string(64 - field.size(), '\0');
  struct Case {
    std::string service;
    std::string answer;  // "refused" for CLSE before any OKAY
  };
  // A name without its colon, or with a longer word before the colon, is refused; anything after
  // the colon is ignored.
  const std::vector<Case> cases = {
      {"capability: ", capability}, {"capability:anything", capability}, {"sysinfo:", sysinfo},
      {"sysinfo: ", sysinfo},       {"capability", "refused"},           {"sysinfo", "refused"},
      {"sync", "refused"},          {"shellx:0 applist", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.service + "'");
    // All cases share one link, so a refusal must leave the link usable for the next service.
    auto packets = link.runService(c.service);
    if (c.answer == "refused") {
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(packets[0].command, wire::kClse);
      continue;
    }
    EXPECT_EQ(packets.front().command, wire::kOkay);
    EXPECT_EQ(rawlink::text(packets), c.answer);
    expectClosedByTheTv(packets);
  }
}

TEST(Services, CapabilityListsTheDaemonsKeys) {
  auto keys = [](const std::string& toolPath, const std::string& fileSync, const std::string& multiUser,
                 const std::string& platform, const std::string& sdbd) {
    // The tool-path line sits between cpu_arch and profile_name; passing it empty drops a line,
    // which is why a 2016 set has 18 lines and the others 19.
    return "secure_protocol:enabled\nintershell_support:disabled\nfilesync_support:" + fileSync +
           "\nusbproto_support:disabled\nsockproto_support:enabled\nrootonoff_support:disabled\n"
           "zone_support:disabled\nmultiuser_support:" +
           multiUser + "\ncpu_arch:armv7\n" + toolPath +
           "profile_name:tv\nvendor_name:Samsung\nplatform_version:" + platform +
           "\nproduct_version:1.0\nsdbd_version:" + sdbd +
           "\nsdbd_plugin_version:1.0.0\nsyncwinsz_support:enabled\nlog_enable:disabled\nlog_path:/tmp\n";
  };
  struct Case {
    const char* generation;
    std::string lines;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      // A 2016 set names no tool path.
      {"2016", keys("", "push", "disabled", "2.4", "2.2.26"), 18},
      {"2019", keys("sdk_toolpath:" + kSdkTools + "\n", "pushpull", "enabled", "5.0", "2.2.31"), 19},
      {"2023", keys("sdk_toolpath:" + kSdkTools + "\n", "pushpull", "enabled", "7.0", "2.2.31"), 19},
      {"2025", keys("sdk_toolpath:" + kSdkTools + "\n", "pushpull", "enabled", "9.0", "2.2.31"), 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.generation);
    std::string dir = harness::tempDir("capability");
    harness::TvSim tv({"--generation", c.generation}, dir + "/state");
    // The temporary RawLink lives only for this statement and closes its socket at its end.
    auto packets = rawlink::RawLink(tv.port()).runService("capability:");
    const std::string text = c.lines + '\0';
    // Two length bytes, low byte first, of the text including its trailing NUL precede the text:
    // 300 bytes become 0x2C, 0x01.
    const std::string framed = std::string{char(text.size() & 0xff), char(text.size() >> 8)} + text;
    EXPECT_EQ(rawlink::text(packets), framed);
    // The line count checks the keys lambda itself, so a dropped or doubled key shows up here.
    EXPECT_EQ(std::size_t(std::count(c.lines.begin(), c.lines.end(), '\n')), c.count);
    expectClosedByTheTv(packets);
  }
}

// A push lands only below the folder its user owns, the upload folder itself included; a
// refusal's reason is the error text alone.
TEST(Services, PushesAndTheirRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string remote;
    std::string answer;
  };
  const std::string opt = "/opt/usr/apps/tmp/Velmora.wgt";
  // The default generation accepts anything below kSdkTools, creating missing folders; a 2016 set
  // accepts only the /opt upload folder, and a 2025 set gives its own text there, even when
  // reached through "..".
  const std::vector<Case> cases = {
      {{}, kSdkTools + "/package.wgt", "OKAY"},
      {{}, kSdkTools + "/tmp/Velmora.wgt", "OKAY"},
      {{}, kSdkTools + "/tmp/new/folder/Velmora.wgt", "OKAY"},
      {{}, "/home/owner/share/tmp/Velmora.wgt", "FAIL Permission denied"},
      {{}, opt, "FAIL Permission denied"},
      {{"--generation", "2016"}, opt, "OKAY"},
      {{"--generation", "2016"}, kSdkTools + "/tmp/Velmora.wgt", "FAIL Permission denied"},
      {{"--generation", "2023"}, opt, "FAIL Permission denied"},
      {{"--generation", "2023"}, kSdkTools + "/tmp/Velmora.wgt", "OKAY"},
      {{"--generation", "2025"}, opt, "FAIL You cannot push files to this path."},
      {{"--generation", "2025"}, "/opt/usr/apps/tmp/../tmp/sub/a.wgt", "FAIL You cannot push files to this path."},
      {{"--generation", "2025"}, "/opt/usr/apps/other.wgt", "FAIL Permission denied"},
      {{"--generation", "2025"}, kSdkTools + "/tmp/Velmora.wgt", "OKAY"},
      {{"--fault", "fail-push"}, kSdkTools + "/tmp/Velmora.wgt", "FAIL No space left on device"},
      {{}, kSdkTools + "/tmp/" + std::string(1100, 'a'), "FAIL path too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote.substr(0, 60) + (c.args.empty() ? "" : " with " + c.args.back()));
    std::string dir = harness::tempDir("push");
    harness::TvSim tv(c.args, dir + "/state");
    std::vector<wire::Packet> packets;
    // Accepted or refused, every push ends with the TV's CLSE.
    EXPECT_EQ(rawlink::RawLink(tv.port()).push(c.remote, "package bytes", &packets), c.answer);
    expectClosedByTheTv(packets);
    const std::string local = dir + "/state/fs" + c.remote;
    // A refused push must leave no file behind in the mirrored filesystem.
    if (c.answer == "OKAY")
      EXPECT_EQ(harness::readFile(local), "package bytes");
    else
      EXPECT_FALSE(std::filesystem::exists(local));
  }
}

// Installers name the application id or its package id; either installs the application, from
// the upload folder itself too.
TEST(Services, AnInstallTakesTheApplicationOrThePackageId) {
  struct Case {
    std::string id;
    std::string last;  // the install's last line before the time spent
    bool listed;
  };
  // The part before the dot installs like the full id, while a shorter prefix fails and the
  // application is not listed.
  const std::vector<Case> cases = {
      {kSampleId, "app_id[" + kSampleId + "] install completed", true},
      {"N75lVtaOnD", "app_id[N75lVtaOnD] install completed", true},
      {"N75lVtaOn",
       "app_id[N75lVtaOn] install failed[118], reason: config.xml names the application '" + kSampleId +
           "', not 'N75lVtaOn'",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string dir = harness::tempDir("package-id");
    auto args = rawlink::sampleReadyToInstall(dir, dir + "/state");
    harness::TvSim tv(args, dir + "/state");
    rawlink::RawLink link(tv.port());
    const std::string remote = kSdkTools + "/package.wgt";
    // The pushed bytes are the zipped sample sampleReadyToInstall wrote into the state folder.
    ASSERT_EQ(link.push(remote, harness::readFile(dir + "/state/fs" + rawlink::kUploaded)), "OKAY");
    std::string out = link.shell("0 vd_appinstall " + c.id + " " + remote + "; echo cmd_ret:$?;");
    // The time spent varies, so only the text up to its bracket is matched.
    EXPECT_NE(out.find(c.last + "\r\nspend time for wascmd is ["), std::string::npos) << out;
    EXPECT_EQ(link.shell("0 applist").find("\t'TestApp'\t '" + kSampleId + "'\r\n") != std::string::npos, c.listed);
  }
}

// The shell runs on a terminal: every line ends with CR LF, the app list's too (never CR CR LF).
TEST(Services, ShellOutputEndsItsLinesWithCrLf) {
  std::string dir = harness::tempDir("crlf");
  harness::TvSim tv({}, dir + "/state");
  rawlink::RawLink link(tv.port());
  const std::string rule = "\t=================================================\r\n";
  struct Case {
    std::string command;
    std::string out;
  };
  // An uninstall of an absent application still ends with cmd_ret:0, and an empty app list is its
  // header followed by two rules.
  const std::vector<Case> cases = {
      {"0 getappinstallpath", kSdkTools + "\r\n"},
      {"0 mkdir -p " + kSdkTools + "/tmp/a/b; echo cmd_ret:$?", "cmd_ret:0\r\n"},
      {"0 mkdir " + kSdkTools + "/tmp/c; echo cmd_ret:$?", "cmd_ret:0\r\n"},
      {"0 mkdir -p /opt/usr/apps/tmp; echo cmd_ret:$?",
       "mkdir: cannot create directory '/opt/usr/apps/tmp': Permission denied\r\ncmd_ret:1\r\n"},
      {"0 mkdir -q /a", "usage: 0 mkdir [-p] DIR\r\n"},
      {"0 vd_appuninstall Absent.App; echo cmd_ret:$?;",
       "uninstall Absent.App\r\napp_id[Absent.App] uninstall start\r\napp_id[Absent.App] uninstall failed[132]\r\n"
       "spend time for wascmd is [N]ms\r\ncmd_ret:0\r\n"},
      {"0 applist", "\tApplication List for user 5001\r\n\tUser's Application \r\n\t Name \t AppID \r\n" + rule + rule},
      {"0 nosuch", "0: unknown command 'nosuch'\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutTimes(link.shell(c.command)), c.out) << c.command;
  // The mkdir cases create real folders below state/fs, both the nested -p folders and the single
  // one.
  for (const char* made : {"/tmp/a/b", "/tmp/c"})
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/state/fs" + kSdkTools + made)) << made;
}

TEST(Services, CommandLinesTvsimRefuses) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;  // the first line on stderr
  };
  const std::vector<Case> cases = {
      // A 2016 set's daemon announces its own 4096 whatever it is told.
      {{"--generation", "2016", "--max-data", "65536"},
       "tvsim: --max-data does not apply to a 2016 TV, which announces 4096"},
      {{"--generation", "2017"}, "tvsim: --generation is one of 2016, 2019, 2023, 2025"},
      {{"--duid", "2DCKJITTL"}, "tvsim: --duid needs 10 to 64 letters and digits: 2DCKJITTL"},
      {{"--duid", "2DCKJITTL-PSA"}, "tvsim: --duid needs 10 to 64 letters and digits: 2DCKJITTL-PSA"},
      {{"--max-data"}, "tvsim: missing value: --max-data"},
      {{"--bogus", "1"}, "tvsim: unknown option: --bogus"},
  };
  for (const auto& c : cases) {
    // Each run gets its own fresh state folder, so only the options under test can be wrong.
    std::vector<std::string> argv{TVSIM_PATH, "--state", harness::tempDir("args")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = harness::run(argv, {});
    EXPECT_EQ(r.status, 2) << c.complaint;
    // Only the first line of stderr is compared; whatever follows it is not checked.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.complaint);
  }
}

}  // namespace
