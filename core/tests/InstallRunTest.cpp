// The installation run over a scripted host: no process, no file, no socket. The host plays
// what each step writes into its log, and notes what the run asked of it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Explain.h"
#include "InstallRun.h"
#include "InstallationLock.h"

namespace velmora {
namespace {

// The app id appears in the install log, in the app list and in the install and uninstall
// arguments; the run's reading of those logs matches on it.
const std::string kId = "Kx7RmVq2Tz.Velmora";
// Parse's result is dereferenced unchecked, so only literal valid addresses are passed here.
Ipv4 Ip(const char* text) { return *Ipv4::Parse(text); }

// The logs of a run that installed, by StepLog.
std::array<std::string, kLogCount> Installed() {
  // One entry per log, in index order. The capability entry carries sdk_toolpath, from which the
  // run takes series 1, and the last entry is the DUID the signing cases expect.
  return {"connected to 192.168.1.66:26101\r\n",
          "List of devices attached \n192.168.1.66:26101  \tdevice    \tUE43RU7400UXRU\n",
          "/opt/usr/apps\r\n",
          "cmd_ret:0\r\n",
          "1 file(s) pushed. 0 file(s) skipped.\n",
          "app_id[" + kId + "] install start\r\napp_id[" + kId + "] installing[50]\r\napp_id[" + kId +
              "] install completed\r\ncmd_ret:0\r\n",
          "\tApplication List for user 5001\r\n\t'Velmora'\t '" + kId + "'\r\n",
          "profile_name:tv\nsdk_toolpath:/home/owner/share/tmp/sdk_tools\n",
          "T7DUID0000001\r\n"};
}

// The run calls the host for every check and step. Flags decide what each check answers, and
// RunStep copies plays[log] into logs[log] so that ReadLog returns the text as if the step had
// written it. calls and ran keep the order for the tests to compare.
class ScriptedHost : public RunHost {
 public:
  // What each log holds once its step ran.
  std::array<std::string, kLogCount> plays = Installed();
  // Every flag defaults to the path of a successful installation.
  bool logFolder = true, privateFolder = true, writable = true, staged = true, stopAsked = false;
  bool stopWhileAsking = false;  // the window closes while the TV is asked
  // RemoveOldLog fails only for this log, so kNoLog means every old log goes.
  int stuckLog = kNoLog;
  // AskTvInfo's answer, set per test; a default TvInfo is what a silent TV gives.
  TvInfo tv;
  std::vector<FoundTv> found;
  // Plays one step instead of writing its log at once (the stop during the TV's install).
  std::function<StepEnd(const Step&, const std::function<void()>&)> play;

  std::vector<std::string> calls;  // what the run asked, in order
  std::vector<std::string> ran;    // the arguments of every step run
  // ReadLog reads these, not plays, so the log of a step that never ran reads empty.
  std::array<std::string, kLogCount> logs;

  bool MakeLogFolder() override { return logFolder; }
  bool LogFolderPrivate() override { return privateFolder; }
  bool RemoveOldLog(int log) override { return log != stuckLog; }
  bool CanWriteLogs() override { return writable; }
  // kNoLog stands for the log folder itself. The folder causes expect "/w/logs" as their file, and
  // a stuck install log expects "/w/logs/step6.txt".
  std::string ShownPath(int log) override {
    return log == kNoLog ? "/w/logs" : std::string("/w/logs/") + StepLogName(log);
  }
  std::string ReadLog(int log) override { return logs[log]; }
  // Empty means no foreign file is in the way; a non-empty path makes the run stop with NotOurFile
  // before any step.
  std::string notOurs;
  std::string NotOurs() override { return notOurs; }
  bool Stage() override {
    calls.push_back("stage");
    return staged;
  }
  // The patience is recorded so that tests can tell cleanup after a normal end (0) from cleanup
  // after a stop or refusal (3000).
  void RemoveStaged(unsigned patienceMs) override { calls.push_back("remove staged " + std::to_string(patienceMs)); }
  signing::Bytes VendorPackage() override { return signing::Bytes(100, 0); }
  bool StageSignedPackage(signing::ByteView) override {
    calls.push_back("stage signed");
    return true;
  }
  void Pause(unsigned ms) override { calls.push_back("pause " + std::to_string(ms)); }
  // The joined arguments are recorded before play, so a step that play stops still counts as run.
  // If play ends it other than normally, the logs keep only what play wrote.
  StepEnd RunStep(const Step& step, unsigned, const std::function<void()>& tick) override {
    std::string args;
    for (const std::string& a : step.args) args += (args.empty() ? "" : " ") + a;
    ran.push_back(args);
    if (play) {
      const StepEnd end = play(step, tick);
      if (end != StepEnd::Ended) return end;
    }
    // Steps without a log (kill-server, mkdir, rmfile) write nothing.
    if (step.log != kNoLog) logs[step.log] = plays[step.log];
    return StepEnd::Ended;
  }
  void RunBounded(const Step& step, unsigned boundMs) override {
    calls.push_back("bounded " + step.args[0] + " " + std::to_string(boundMs));
  }
  void EndInterrupted(unsigned boundMs) override { calls.push_back("end interrupted " + std::to_string(boundMs)); }
  bool StopAsked() override { return stopAsked; }
  std::vector<LocalNetwork> LocalNetworks() override { return {{Ip("192.168.1.20"), 24}}; }
  TvInfo AskTvInfo(Ipv4 address) override {
    calls.push_back("ask " + address.Text());
    // This sets stopAsked during the ask, so the run sees a stop right after the TV's answer and
    // before any sweep.
    stopAsked = stopAsked || stopWhileAsking;
    return tv;
  }
  std::vector<FoundTv> FindTvs(const std::vector<LocalNetwork>& local) override {
    calls.push_back("find around " + local.at(0).address.Text());
    return found;
  }
};

// series indexes kUploadFolders, so only the indexes of that array are valid.
InstallSettings Settings(int series = 1) {
  InstallSettings settings;
  settings.address = Ip("192.168.1.66");
  settings.series = series;
  settings.uploadFolder = kUploadFolders[series];
  settings.lockPort = 0;
  return settings;
}

// Seen gathers the observer's callbacks: whether the run started, each bar position, and each
// series the TV reported.
struct Seen {
  bool started = false;
  std::vector<int> positions;
  std::vector<int> seriesFromTv;
  // The lambdas capture this, so the Seen must outlive the run. The callbacks are given in order:
  // start, position, series from the TV.
  RunObserver Observer() {
    return {[this] { started = true; }, [this](int p) { positions.push_back(p); },
            [this](int s) { seriesFromTv.push_back(s); }};
  }
};

TEST(InstallRun, AnInstallationThatSucceeds) {
  ScriptedHost host;
  Seen seen;
  const RunResult result = RunInstallation(Settings(), host, seen.Observer());
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.cause, Cause::None);
  EXPECT_TRUE(seen.started);
  // Twelve steps are the plan's eleven plus the capability step, which runs right after devices.
  ASSERT_EQ(host.ran.size(), 12u);
  EXPECT_EQ(host.ran.front(), "kill-server");
  EXPECT_EQ(host.ran[1], "connect 192.168.1.66:26101");
  EXPECT_EQ(host.ran[3], "capability");
  EXPECT_EQ(host.ran.back(), "kill-server");
  // The bar: 2, then after every step; the install step's log said 50% before it ended.
  EXPECT_EQ(seen.positions.front(), kProgressStart);
  EXPECT_EQ(seen.positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.positions.begin(), seen.positions.end()));
  // Staged once. With patience 0 the payloads are removed as soon as the run ends normally.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"stage", "remove staged 0"}));
  // The capability answer in Installed reported series 1, and the observer heard it once.
  EXPECT_EQ(seen.seriesFromTv, std::vector<int>{1});
}

// One cause of each family: the log folder, the tool, the TV refusing, the series, the
// signature, the space, the TV forgetting.
TEST(InstallRun, AnotherInstallationOnThisPcRunsNothing) {
  InstallSettings settings = Settings();
  settings.lockPort = 26097;  // a port of this test's: the real one may be held by a real run
  // The test holds the lock itself so that the run finds it taken. If this hold fails, another
  // program has the port and the test cannot tell.
  const InstallationLock other(settings.lockPort);
  if (other.Busy()) GTEST_SKIP() << "port 26097 is taken on this machine";
  ScriptedHost host;
  Seen seen;
  const RunResult result = RunInstallation(settings, host, seen.Observer());
  EXPECT_EQ(result.cause, Cause::AnotherInstallation);
  // Nothing at all is asked of the host: the lock is checked before the log folder, staging, steps
  // and the start callback.
  EXPECT_TRUE(host.calls.empty() && host.ran.empty() && !seen.started && seen.positions.empty());
}

// stepsRun 0 means the cause was found before any step ran. 12 means every step ran and the cause
// was read from the logs afterwards, even when a step failed, as with the push.
TEST(InstallRun, TheCauseOfEachFamily) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHost&)> arrange;
    Cause cause;
    std::string file;
    size_t stepsRun;
  } cases[] = {
      {"the log folder is a file", [](ScriptedHost& h) { h.logFolder = false; }, Cause::LogFolderUnusable, "/w/logs",
       0},
      {"the folder cannot be written", [](ScriptedHost& h) { h.writable = false; }, Cause::LogFolderUnusable, "/w/logs",
       0},
      {"an old log stays", [](ScriptedHost& h) { h.stuckLog = logInstall; }, Cause::OldLogStuck, "/w/logs/step6.txt",
       0},
      {"other users can write the log folder", [](ScriptedHost& h) { h.privateFolder = false; }, Cause::LogFolderShared,
       "/w/logs", 0},
      {"a widget file of the user's where the package goes", [](ScriptedHost& h) { h.notOurs = "/w/Velmora.wgt"; },
       Cause::NotOurFile, "/w/Velmora.wgt", 0},
      {"the push failed, and the TV installed an older package it had",
       [](ScriptedHost& h) { h.plays[logPush] = "error: failed to copy 'Velmora.wgt': No space left on device\n"; },
       Cause::PushFailed, "", 12},
      {"nothing could be staged", [](ScriptedHost& h) { h.staged = false; }, Cause::ToolDidNotRun, "", 0},
      {"the tool wrote nothing", [](ScriptedHost& h) { h.plays[logConnect].clear(); }, Cause::ToolDidNotRun, "", 12},
      {"developer mode off",
       [](ScriptedHost& h) {
         // A refused connect makes the run ask the TV itself.
         h.plays[logConnect] = "error: failed to connect to 192.168.1.66:26101\n";
         // The TV answers with developer mode off, which gives DeveloperModeOff rather than an
         // unreachable TV.
         h.tv = {TvInfo::Kind::Answered, false, Ip("192.168.1.20"), Ip("192.168.1.20"), "", ""};
       },
       Cause::DeveloperModeOff, "", 12},
      {"the other series' folder of a TV that did not say its own",
       [](ScriptedHost& h) {
         // With no capability answer, the chosen series 0 stays. The push to its folder is denied,
         // and an install failed[118, -12] without a certificate reason is read as WrongSeries.
         h.plays[logCapability].clear();
         h.plays[logPush] = "error: /opt/usr/apps/tmp/Velmora.wgt: Permission denied\n";
         h.plays[logInstall] = "app_id[" + kId + "] install failed[118, -12]\r\n";
       },
       Cause::WrongSeries, "", 12},
      {"another author's copy",
       [](ScriptedHost& h) { h.plays[logInstall] = "app_id[" + kId + "] install failed[118, -11]\r\n"; },
       Cause::AuthorMismatch, "", 12},
      {"no space", [](ScriptedHost& h) { h.plays[logInstall] = "app_id[" + kId + "] download failed[116]\r\n"; },
       Cause::NoSpace, "", 12},
      {"the TV forgot the widget",
       [](ScriptedHost& h) { h.plays[logAppList] = "\tApplication List for user 5001\r\n\t=====\r\n"; }, Cause::NotKept,
       "", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    c.arrange(host);
    Seen seen;
    const RunResult result = RunInstallation(Settings(), host, seen.Observer());
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(result.file, c.file);
    EXPECT_EQ(host.ran.size(), c.stepsRun);
    EXPECT_EQ(seen.started, c.stepsRun > 0);
    // Every cause, wherever it arose, has a non-empty English explanation.
    EXPECT_FALSE(ExplainResult(result, Settings().address, kEnglish, "iu", "/w/logs").empty());
  }
}

TEST(InstallRun, AStopWhileTheTvInstallsRunsNoFurtherStep) {
  ScriptedHost host;
  // Only the install step is scripted; every other step ends normally and gets its usual log.
  host.play = [&host](const Step& step, const std::function<void()>& tick) {
    if (step.role != StepRole::Install) return RunHost::StepEnd::Ended;
    host.logs[logInstall] = "app_id[" + kId + "] install start\r\n";
    // Each tick lets the run read the install log in the middle of the step. After
    // "installing[50]" the bar moves to 66.
    tick();
    host.logs[logInstall] += "app_id[" + kId + "] installing[50]\r\n";
    tick();
    host.stopAsked = true;
    return RunHost::StepEnd::Stopped;
  };
  Seen seen;
  const RunResult result = RunInstallation(Settings(), host, seen.Observer());
  EXPECT_TRUE(result.stopped);
  // Up to the push the bar stands at 60; the TV's 50% is half the install step's 12.
  EXPECT_EQ(seen.positions.back(), 66);
  // The install was the last step run: RemoveFile, AppList and StopServer did not follow. Its path
  // is series 1's folder, because the capability answer said sdk_toolpath.
  EXPECT_EQ(host.ran.back(),
            "shell 0 vd_appinstall Kx7RmVq2Tz.Velmora /home/owner/share/tmp/sdk_tools/tmp/Velmora.wgt; "
            "echo cmd_ret:$?;");
  // The server stops first, so that the interrupted tool lets go; then that tool; then the payloads.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"stage", "bounded kill-server 5000", "end interrupted 2000",
                                                  "remove staged 3000"}));
}

// If the connect fails and the TV asked at the typed address gives no answer, the networks around
// the PC are swept for TVs that do answer.
TEST(InstallRun, NothingAnswersSoTheTvIsAskedAndTheNetworksSwept) {
  ScriptedHost host;
  host.plays[logConnect] = "error: failed to connect to 192.168.1.66:26101\n";
  host.found = {{Ip("192.168.1.23"),
                 {TvInfo::Kind::Answered, true, Ip("192.168.1.20"), Ip("192.168.1.20"), "UE43RU7400", "TV"},
                 true}};
  Seen seen;
  const RunResult result = RunInstallation(Settings(), host, seen.Observer());
  // The staged payloads are removed before the TV is asked, so the ask and the sweep run after
  // cleanup.
  EXPECT_EQ(result.cause, Cause::TvUnreachable);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"stage", "remove staged 0", "ask 192.168.1.66", "find around 192.168.1.20"}));
  ASSERT_EQ(result.found.size(), 1u);
  const std::string text = ExplainResult(result, Settings().address, kEnglish, "iu", "/w/logs");
  EXPECT_NE(text.find("does not answer at 192.168.1.66"), std::string::npos) << text;
  EXPECT_NE(text.find("A TV answers at 192.168.1.23 (UE43RU7400): type that address."), std::string::npos) << text;

  // A TV that answers needs no sweep; a stop asked meanwhile skips it.
  ScriptedHost answers;
  answers.plays[logConnect] = host.plays[logConnect];
  answers.tv = {TvInfo::Kind::Answered, true, Ip("192.168.1.31"), Ip("192.168.1.20"), "", ""};
  // The TV answered, so the run stops at the ask with no sweep.
  EXPECT_EQ(RunInstallation(Settings(), answers, seen.Observer()).cause, Cause::OtherHostPc);
  EXPECT_EQ(answers.calls.back(), "ask 192.168.1.66");
  ScriptedHost closing;
  closing.plays[logConnect] = host.plays[logConnect];
  closing.stopWhileAsking = true;
  // A stop asked during the ask leaves the cause TvUnreachable and skips the sweep.
  EXPECT_EQ(RunInstallation(Settings(), closing, seen.Observer()).cause, Cause::TvUnreachable);
  EXPECT_EQ(closing.calls.back(), "ask 192.168.1.66");
}

// Once the TV is listed, its capability answer picks the series, whichever was chosen; the
// steps after it upload to that series' folder. A TV that does not answer leaves the choice.
TEST(InstallRun, TheSeriesFromTheTvsAnswer) {
  // The fields are the capability log text, the series in the settings, the series the run ends
  // with, and whether the observer heard a series from the TV.
  struct Case {
    const char* answer;
    int chosen;
    int series;
    bool fromTv;
  } cases[] = {
      {"profile_name:tv\r\nsdk_toolpath:/home/owner/share/tmp/sdk_tools\r\n", 0, 1, true},
      {"profile_name:tv\r\ncpu_arch:armv7\r\n", 1, 0, true},
      {"", 0, 0, false},
      {"", 1, 1, false},
      {"error: no device\n", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedHost host;
    host.plays[logCapability] = c.answer;
    Seen seen;
    const RunResult result = RunInstallation(Settings(c.chosen), host, seen.Observer());
    EXPECT_EQ(result.series, c.series);
    // The observer hears a series only when the answer named a profile. An empty answer or an
    // error keeps the chosen one silently.
    EXPECT_EQ(seen.seriesFromTv, c.fromTv ? std::vector<int>{c.series} : std::vector<int>{});
    ASSERT_EQ(host.ran.size(), 12u);
    EXPECT_EQ(host.ran[2], "devices");
    EXPECT_EQ(host.ran[3], "capability");
    // Push sits at ran[7], one place later than in the plan, because capability comes in at index
    // 3.
    EXPECT_EQ(host.ran[7], std::string("push Velmora.wgt ") + kUploadFolders[c.series] + "/Velmora.wgt");
    EXPECT_EQ(seen.positions.back(), 100);
  }
}

// A TV that installs only a widget signed for it (platform 7.0 on, or an older set refusing the
// vendor's signature) is asked its DUID before the uninstall step; when the user's certificate
// folder cannot sign for it, the run stops there: the TV keeps the copy it has, the tool's server
// is stopped and the payloads removed.
TEST(InstallRun, ATvThatInstallsOnlyAWidgetSignedForIt) {
  // The folder name holds the process id, so parallel test processes do not share it. It is
  // removed first so that files left from an earlier run do not count.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("run-certs-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ::setenv("VELMORA_CERT_DIR", folder.c_str(), 1);
  const std::string tv7 = "profile_name:tv\nplatform_version:7.0\nsdk_toolpath:/home/owner/share/tmp/sdk_tools\n";
  // This has the same failed[118, -12] code as the wrong-series case. The certificate-chain reason
  // is what makes it NeedsTvSignature.
  const std::string refused = "app_id[" + kId +
                              "] install failed[118, -12], reason: Check certificate error : :Invalid certificate "
                              "chain with certificate in signature.:<-3>\r\ncmd_ret:0\r\n";
  struct Case {
    const char* what;
    std::function<void(ScriptedHost&)> setUp;
    Cause cause;
    std::string duid, file;
    // This is how often getduid ran. A blank DUID ("\r\n") is asked three times before
    // TvDuidUnknown.
    int duidAsked;
    bool installed;  // whether the install step ran
  } cases[] = {
      {"a 2023 set, no certificates", [&](ScriptedHost& h) { h.plays[logCapability] = tv7; }, Cause::NeedsTvSignature,
       "T7DUID0000001", folder.string(), 1, false},
      {"a 2023 set that never says its DUID",
       [&](ScriptedHost& h) {
         h.plays[logCapability] = tv7;
         h.plays[logDuid] = "\r\n";
       },
       Cause::TvDuidUnknown, "", "", 3, false},
      {"a 2023 set, a certificate file that is none",
       [&](ScriptedHost& h) {
         h.plays[logCapability] = tv7;
         // Files that are not PKCS#12 make CertificateUnusable, which names author.p12.
         for (const char* name : {"author.p12", "distributor.p12"}) std::ofstream(folder / name) << "not PKCS#12";
       },
       Cause::CertificateUnusable, "T7DUID0000001", (folder / "author.p12").string(), 1, false},
      {"an updated 2019 set refusing the vendor's signature", [&](ScriptedHost& h) { h.plays[logInstall] = refused; },
       Cause::NeedsTvSignature, "T7DUID0000001", folder.string(), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The certificate files are removed before each case, so the third case's files do not reach
    // the fourth.
    std::filesystem::remove(folder / "author.p12");
    std::filesystem::remove(folder / "distributor.p12");
    ScriptedHost host;
    c.setUp(host);
    Seen seen;
    const RunResult result = RunInstallation(Settings(), host, seen.Observer());
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(result.duid, c.duid);
    EXPECT_EQ(result.file, c.file);
    EXPECT_EQ(std::count(host.ran.begin(), host.ran.end(), "shell 0 getduid"), c.duidAsked);
    const bool uninstalled = std::any_of(host.ran.begin(), host.ran.end(), [](const std::string& r) {
      // rfind at position 0 is a starts-with test.
      return r.rfind("shell 0 vd_appuninstall", 0) == 0;
    });
    EXPECT_EQ(uninstalled, c.installed);
    EXPECT_EQ(std::count(host.ran.begin(), host.ran.end(),
                         "shell 0 vd_appinstall " + kId +
                             " /home/owner/share/tmp/sdk_tools/tmp/Velmora.wgt;"
                             " echo cmd_ret:$?;"),
              c.installed ? 1 : 0);
    // Three tries, half a second apart; then the server stopped and the payloads removed.
    std::vector<std::string> calls{"stage"};
    // There is one 500 pause between tries, so duidAsked tries give duidAsked - 1 pauses.
    for (int pause = 1; pause < c.duidAsked; ++pause) calls.push_back("pause 500");
    // After a refusal the server is stopped with a bound and the payloads removed with patience
    // 3000. No "end interrupted" follows, because no step was cut off.
    calls.insert(calls.end(), {"bounded kill-server 5000", "remove staged 3000"});
    EXPECT_EQ(host.calls, calls);
    EXPECT_TRUE(std::is_sorted(seen.positions.begin(), seen.positions.end()));
    // The bar still ends at 100 when the run stops before installing.
    EXPECT_EQ(seen.positions.back(), 100);
  }
  const RunResult named = [&] {
    ScriptedHost host;
    host.plays[logCapability] = tv7;
    // A null series callback is passed, so the run must work without it.
    return RunInstallation(Settings(), host, {[] {}, [](int) {}, nullptr});
  }();
  for (int lang : {kRussian, kEnglish}) {
    // The explanation names the TV's DUID and the certificate folder in both languages.
    const std::string text = ExplainResult(named, Ip("192.168.1.66"), lang, "iu.exe", "doLog");
    EXPECT_NE(text.find("DUID T7DUID0000001"), std::string::npos) << text;
    EXPECT_NE(text.find(folder.string()), std::string::npos) << text;
  }
  ::unsetenv("VELMORA_CERT_DIR");
  // The variable and the folder are removed so that later tests do not see them.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora
