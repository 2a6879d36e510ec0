#include "Install.h"

#include <stdlib.h>
#include <signal.h>

#include <filesystem>
#include <system_error>

#include "Discovery.h"
#include "System.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr size_t kLogLimit = 1 << 20;
// How often the TV's install log is read while the TV installs.
constexpr unsigned kInstallLogTickMs = 250;
// After a stop signal: the interrupted step's tool, then one stop of the tool's server.
constexpr unsigned kStopToolMs = 2000;
constexpr unsigned kStopServerMs = 5000;
constexpr unsigned kTvInfoBoundMs = 2000;
// The plan's step that connects to the TV.
constexpr int kConnectStep = 1;

std::string LogPath(const InstallOptions& o, int log) { return o.logFolder + "/" + velmora::StepLogName(log); }

// A file in place of the folder, or a folder we cannot write, would leave the logs unwritten;
// an old log that cannot be removed would speak for this run. Either stops the run before
// anything ran.
bool PrepareLogs(const InstallOptions& o, InstallResult& result) {
  std::error_code error;
  fs::create_directories(o.logFolder, error);
  const std::string folder = fs::absolute(o.logFolder, error).lexically_normal().string();
  if (!fs::is_directory(o.logFolder, error)) {
    result.cause = velmora::Cause::LogFolderUnusable;
    result.file = folder;
    return false;
  }
  for (int log = 0; log < velmora::kStepLogCount; ++log) {
    const std::string path = LogPath(o, log);
    fs::remove(path, error);
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found) {
      result.cause = velmora::Cause::OldLogStuck;
      result.file = fs::absolute(path, error).lexically_normal().string();
      return false;
    }
  }
  const std::string probe = LogPath(o, velmora::logConnect);
  FILE* file = std::fopen(probe.c_str(), "wx");
  if (!file) {
    result.cause = velmora::Cause::LogFolderUnusable;
    result.file = folder;
    return false;
  }
  std::fclose(file);
  fs::remove(probe, error);
  return true;
}

// The package goes into a private folder of its own, where the steps run: the plan names it
// relative to the tool's working folder.
std::string Stage(const InstallOptions& o, const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-install.XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::string();
  std::error_code error;
  if (!fs::copy_file(o.package, pattern + "/" + name, error)) {
    fs::remove_all(pattern, error);
    return std::string();
  }
  return pattern;
}

// A 2016 set names no sdk_toolpath among its capabilities; a set that does not answer keeps
// the newer series, which every set since 2017 takes.
int SeriesFromTv(const InstallOptions& o, const std::string& stage) {
  const std::string answer = stage + "/capability.txt";
  const int pid = Start(o.tool, {"capability"}, stage, answer);
  if (pid < 0 || !Wait(pid, 0, nullptr, nullptr)) return 1;
  const std::string text = ReadHead(answer, kLogLimit);
  if (text.find("\nsdk_toolpath:") != std::string::npos || text.rfind("sdk_toolpath:", 0) == 0) return 1;
  return text.find("profile_name:") != std::string::npos ? 0 : 1;
}

struct InstallTick {
  const std::string* log;
  const std::string* appId;
  const InstallObserver* observer;
  int start, increment, position;
};

void FollowInstall(void* context) {
  InstallTick& t = *static_cast<InstallTick*>(context);
  const int percent = velmora::InstallPercent(ReadHead(*t.log, kLogLimit), *t.appId);
  const int moved = t.start + percent * t.increment / 100;
  if (percent >= 0 && moved > t.position) t.observer->progress(t.position = moved);
}

}  // namespace

InstallResult Install(const InstallOptions& o, const InstallObserver& observer) {
  InstallResult result;
  if (!PrepareLogs(o, result)) return result;
  velmora::InstallSettings settings;
  settings.address = o.address;
  const std::string packageName = settings.wgtName + ".wgt";
  const std::string stage = Stage(o, packageName);
  if (stage.empty()) {
    result.cause = velmora::Cause::ToolDidNotRun;
    return result;
  }
  const auto setSeries = [&](int series) {
    settings.series = series;
    settings.uploadFolder = velmora::kUploadFolders[series];
  };
  setSeries(o.series < 0 ? 1 : o.series);
  if (o.series >= 0) observer.seriesChosen(o.series, false);

  int position = velmora::kProgressStart;
  observer.progress(position);
  std::vector<velmora::Step> plan = velmora::InstallPlan(settings);
  int running = -1;
  for (int index = 0; index < velmora::kStepCount && !StopSignal(); ++index) {
    if (index == kConnectStep + 1 && o.series < 0) {
      // Connected or not, the connect step is done: the TV's own answer picks the series.
      setSeries(SeriesFromTv(o, stage));
      observer.seriesChosen(settings.series, true);
      plan = velmora::InstallPlan(settings);
      if (StopSignal()) break;
    }
    const velmora::Step& step = plan[index];
    const int start = position;
    const std::string out = step.log == velmora::kNoLog ? "/dev/null" : LogPath(o, step.log);
    running = Start(o.tool, step.args, stage, out);
    if (running < 0) break;
    bool ended;
    if (index == velmora::kInstallStep) {
      // The TV takes 5 to 60 s to install and prints installing[NN] meanwhile: the bar follows
      // it within the step's share.
      InstallTick tick{&out, &settings.appId, &observer, start, step.increment, position};
      ended = Wait(running, kInstallLogTickMs, FollowInstall, &tick);
      position = tick.position;
    } else {
      ended = Wait(running, 0, nullptr, nullptr);
    }
    if (!ended) break;
    running = -1;
    observer.progress(position = start + step.increment);
  }
  result.series = settings.series;
  std::error_code error;
  if (StopSignal()) {
    // No further step: the interrupted one ends, then one bounded stop of the tool's server,
    // so that none of ours outlives the installer.
    if (running > 0) {
      ::kill(running, SIGTERM);
      WaitBounded(running, kStopToolMs);
    }
    const int stop = Start(o.tool, plan.back().args, stage, "/dev/null");
    if (stop > 0) WaitBounded(stop, kStopServerMs);
    fs::remove_all(stage, error);
    result.stopSignal = StopSignal();
    return result;
  }
  fs::remove_all(stage, error);

  velmora::StepLogs logs;
  for (int log = 0; log < velmora::kStepLogCount; ++log) logs[log] = ReadHead(LogPath(o, log), kLogLimit);
  result.cause = velmora::Diagnose(logs, settings.appId);
  if (result.cause != velmora::Cause::NotConnected) return result;
  result.tv = velmora::AskTvInfo(o.address, o.infoPort, kTvInfoBoundMs);
  std::vector<std::string> pc;
  for (const velmora::LocalAddress& l : LocalAddresses()) pc.push_back(l.address);
  result.cause = velmora::DiagnoseNotConnected(result.tv, pc);
  return result;
}

}  // namespace cli
