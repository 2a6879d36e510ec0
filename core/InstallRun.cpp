#include "InstallRun.h"

#include "Explain.h"
#include "InstallationLock.h"

namespace velmora {

namespace {

// How often the TV's install log is read while the TV installs.
constexpr unsigned kInstallLogTickMs = 250;
// After a stop: the bound on stopping the tool's server, on the interrupted step's tool ending,
// and on that tool letting go of the staged files.
constexpr unsigned kStopServerMs = 5000;
constexpr unsigned kEndToolMs = 2000;
constexpr unsigned kReleaseToolMs = 3000;

using StepEnd = RunHost::StepEnd;

class Run {
 public:
  Run(InstallSettings settings, RunHost& host, const RunObserver& observer)
      : settings_(std::move(settings)), host_(host), observer_(observer), plan_(InstallPlan(settings_)) {
    result_.series = settings_.series;
  }

  void Go() {
    // Held until the run ends: every installation on this PC shares the tool's one server.
    const InstallationLock lock(settings_.lockPort);
    if (lock.Busy()) {
      result_.cause = Cause::AnotherInstallation;
      return;
    }
    if (!PrepareLogs()) return;
    if (const std::string file = host_.NotOurs(); !file.empty()) {
      result_.cause = Cause::NotOurFile;
      result_.file = file;
      return;
    }
    if (!host_.Stage()) {
      result_.cause = Cause::ToolDidNotRun;
      return;
    }
    observer_.started();
    if (!RunSteps() || host_.StopAsked()) {
      Stop();
      return;
    }
    host_.RemoveStaged(0);
    Diagnose();
  }
  RunResult Result() && { return std::move(result_); }

 private:
  // A file in place of the folder, or a folder we cannot write, would leave the logs unwritten;
  // an old log that cannot be removed would speak for this run. Either stops the run before
  // anything ran.
  bool PrepareLogs() {
    if (!host_.MakeLogFolder()) return Refuse(Cause::LogFolderUnusable, kNoLog);
    if (!host_.LogFolderPrivate()) return Refuse(Cause::LogFolderShared, kNoLog);
    for (int log = 0; log < kLogCount; ++log)
      if (!host_.RemoveOldLog(log)) return Refuse(Cause::OldLogStuck, log);
    if (!host_.CanWriteLogs()) return Refuse(Cause::LogFolderUnusable, kNoLog);
    return true;
  }
  bool Refuse(Cause cause, int inTheWay) {
    result_.cause = cause;
    result_.file = host_.ShownPath(inTheWay);
    return false;
  }

  // False when a stop was asked.
  bool RunSteps() {
    position_ = kProgressStart;
    observer_.progress(position_);
    for (size_t index = 0; index < plan_.size(); ++index) {
      if (host_.StopAsked()) return false;
      // Asking the series makes the plan anew: step is not used after that.
      const Step& step = plan_[index];
      const int start = position_;
      const StepEnd end = RunOne(step);
      if (end == StepEnd::Stopped) return false;
      // A tool that does not start writes no log: the logs tell the rest. The steps go on, so
      // that the last one stops the server (a step's log may be what could not be made).
      observer_.progress(position_ = start + step.increment);
      if (end == StepEnd::NotStarted) continue;
      if (step.role == StepRole::Connect && settings_.seriesFromTv && !AskSeries()) return false;
    }
    return true;
  }

  StepEnd RunOne(const Step& step) {
    if (step.role != StepRole::Install) return host_.RunStep(step, 0, nullptr);
    // The TV takes 5 to 60 s to install and prints installing[NN] meanwhile: the bar follows it
    // within the step's share.
    const int start = position_;
    return host_.RunStep(step, kInstallLogTickMs, [&] {
      const int percent = InstallPercent(host_.ReadLog(step.log), settings_.appId);
      const int moved = start + percent * step.increment / 100;
      if (percent >= 0 && moved > position_) observer_.progress(position_ = moved);
    });
  }

  // Connected or not, the connect step is done: the TV's own answer picks the series. False
  // when a stop was asked meanwhile.
  bool AskSeries() {
    const StepEnd end = host_.RunStep(CapabilityStep(), 0, nullptr);
    if (end == StepEnd::Stopped) return false;
    settings_.series = end == StepEnd::Ended ? SeriesFromCapability(host_.ReadLog(logCapability)) : 1;
    settings_.uploadFolder = kUploadFolders[settings_.series];
    result_.series = settings_.series;
    plan_ = InstallPlan(settings_);
    observer_.seriesFromTv(settings_.series);
    return !host_.StopAsked();
  }

  // No further step: one bounded stop of the tool's server (so none of ours outlives the
  // installer, and the interrupted step's tool lets go), that tool's end, then the payloads.
  void Stop() {
    host_.RunBounded(StepWithRole(plan_, StepRole::StopServer), kStopServerMs);
    host_.EndInterrupted(kEndToolMs);
    host_.RemoveStaged(kReleaseToolMs);
    result_.stopped = true;
  }

  void Diagnose() {
    StepLogs logs;
    for (int log = 0; log < kStepLogCount; ++log) logs[log] = host_.ReadLog(log);
    result_.cause = velmora::Diagnose(logs, settings_.appId);
    if (result_.cause != Cause::AskDeviceInfo) return;
    result_.tv = host_.AskTvInfo(settings_.address);
    const std::vector<LocalNetwork> local = host_.LocalNetworks();
    result_.cause = DiagnoseByTvInfo(result_.tv, local);
    // Nothing answers at the address given: the TV may have another one now.
    if (result_.cause == Cause::TvUnreachable && !host_.StopAsked()) result_.found = host_.FindTvs(local);
  }

  InstallSettings settings_;
  RunHost& host_;
  const RunObserver& observer_;
  std::vector<Step> plan_;
  RunResult result_;
  int position_ = 0;
};

}  // namespace

RunResult RunInstallation(InstallSettings settings, RunHost& host, const RunObserver& observer) {
  Run run(std::move(settings), host, observer);
  run.Go();
  return std::move(run).Result();
}

std::string ExplainResult(const RunResult& result, Ipv4 address, int lang, const std::string& tool,
                          const std::string& logFolder) {
  const ExplainFields fields{address.Text(),
                             result.tv.localAddress.Text(),
                             result.tv.developerIp.Text(),
                             kSeriesNames[1 - result.series],
                             result.file,
                             tool,
                             logFolder};
  std::string text = Explain(result.cause, lang, fields);
  if (result.cause == Cause::TvUnreachable) text += "\n\n" + ExplainFoundTvs(result.found, lang);
  return text;
}

}  // namespace velmora
