#include "InstallRun.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "CertificateFolder.h"
#include "Duid.h"
#include "Explain.h"
#include "InstallationLock.h"
#include "PrivateFiles.h"
#include "TvPackage.h"

namespace velmora {

namespace {

// How often the TV's install log is read while the TV installs.
constexpr unsigned kInstallLogTickMs = 250;
// After a stop: the bound on stopping the tool's server, on the interrupted step's tool ending,
// and on that tool letting go of the staged files.
constexpr unsigned kStopServerMs = 5000;
constexpr unsigned kEndToolMs = 2000;
constexpr unsigned kReleaseToolMs = 3000;
// The DUID question: how often, and how far apart.
constexpr int kDuidAttempts = 3;
constexpr unsigned kDuidRetryMs = 500;

using StepEnd = RunHost::StepEnd;

// The system's words for a message box's sentence: line ends become blanks.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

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
    switch (RunSteps()) {
      case Outcome::Stopped: return Stop();
      case Outcome::Refused: return EndRefused();
      case Outcome::Ran: break;
    }
    if (host_.StopAsked()) return Stop();
    host_.RemoveStaged(0);
    Diagnose();
  }
  RunResult Result() && { return std::move(result_); }

 private:
  // Ran: every step ran; Stopped: a stop was asked; Refused: the run ended early with a cause.
  enum class Outcome { Ran, Stopped, Refused };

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

  Outcome RunSteps() {
    position_ = kProgressStart;
    observer_.progress(position_);
    bool again = false;  // the push and install steps run once more, with no share of the bar
    for (size_t index = 0; index < plan_.size(); ++index) {
      if (host_.StopAsked()) return Outcome::Stopped;
      // Asking the series makes the plan anew: step is not used after that.
      const Step& step = plan_[index];
      const StepRole role = step.role;
      const int start = position_;
      const StepEnd end = RunOne(step, !again);
      if (end == StepEnd::Stopped) return Outcome::Stopped;
      // A tool that does not start writes no log: the logs tell the rest. The steps go on, so
      // that the last one stops the server (a step's log may be what could not be made).
      if (!again) observer_.progress(position_ = start + step.increment);
      if (role == StepRole::Install) again = false;
      if (end == StepEnd::NotStarted) continue;
      if (role == StepRole::Devices) {
        // Before the uninstall step: a TV we cannot sign for keeps the copy it has.
        const Outcome asked = AskTv();
        if (asked != Outcome::Ran) return asked;
      }
      if (role == StepRole::Install && !signedForTv_ && RefusedForThisTv(host_.ReadLog(logInstall), settings_.appId)) {
        // An older set updated to refuse the vendor's signature: the same again, signed for it.
        if (const Outcome signedNow = SignForTv(); signedNow != Outcome::Ran) return signedNow;
        for (int log : {logPush, logInstall})
          if (!host_.RemoveOldLog(log)) {
            Refuse(Cause::OldLogStuck, log);
            return Outcome::Refused;
          }
        index = IndexOf(StepRole::Push) - 1;
        again = true;
      }
    }
    return Outcome::Ran;
  }

  size_t IndexOf(StepRole role) const { return &StepWithRole(plan_, role) - plan_.data(); }

  // followInstall: whether the bar follows the TV's install (not when the install runs again).
  StepEnd RunOne(const Step& step, bool followInstall) {
    if (step.role != StepRole::Install || !followInstall) return host_.RunStep(step, 0, nullptr);
    // The TV takes 5 to 60 s to install and prints installing[NN] meanwhile: the bar follows it
    // within the step's share.
    const int start = position_;
    return host_.RunStep(step, kInstallLogTickMs, [&] {
      const int percent = InstallPercent(host_.ReadLog(step.log), settings_.appId);
      const int moved = start + percent * step.increment / 100;
      if (percent >= 0 && moved > position_) observer_.progress(position_ = moved);
    });
  }

  // Once the TV is listed, its own answer picks the series (a TV that does not answer leaves
  // the chosen one) and tells whether it takes only a widget signed for it.
  Outcome AskTv() {
    const StepEnd end = host_.RunStep(CapabilityStep(), 0, nullptr);
    if (end == StepEnd::Stopped) return Outcome::Stopped;
    const TvCapability capability =
        end == StepEnd::Ended ? ReadCapability(host_.ReadLog(logCapability)) : TvCapability{};
    if (capability.series >= 0) {
      settings_.series = result_.series = capability.series;
      settings_.uploadFolder = kUploadFolders[capability.series];
      plan_ = InstallPlan(settings_);
      if (observer_.seriesFromTv) observer_.seriesFromTv(capability.series);
    }
    if (host_.StopAsked()) return Outcome::Stopped;
    return capability.platformMajor >= kPlatformSigningForTv ? SignForTv() : Outcome::Ran;
  }

  // The staged package replaced by a copy signed for this TV with the user's certificates.
  Outcome SignForTv() {
    if (const Outcome read = ReadDuid(); read != Outcome::Ran) return read;
    try {
      const signing::CertificatePair pair =
          signing::LoadCertificatesForTv(signing::DefaultCertificateFolder(), result_.duid);
      const signing::Bytes vendor = host_.VendorPackage();
      if (vendor.empty() || !host_.StageSignedPackage(signing::SignPackageForTv(vendor, pair))) {
        result_.cause = Cause::ToolDidNotRun;
        return Outcome::Refused;
      }
    } catch (const signing::SigningError& e) {
      result_.cause = CauseOf(e);
      // NotForThisTv names the DUID, which the result holds: the text names the folder instead.
      result_.file =
          e.problem == signing::SigningProblem::NotForThisTv ? signing::DefaultCertificateFolder() : e.subject;
      result_.detail = OneLine(e.what() + std::min(e.subject.size() + 2, std::strlen(e.what())));
      return Outcome::Refused;
    }
    signedForTv_ = true;
    return Outcome::Ran;
  }

  // A slow TV answers getduid empty or cut short now and then: up to three tries.
  Outcome ReadDuid() {
    for (int attempt = 0; attempt < kDuidAttempts; ++attempt) {
      if (attempt > 0) host_.Pause(kDuidRetryMs);
      if (host_.StopAsked()) return Outcome::Stopped;
      if (!host_.RemoveOldLog(logDuid)) {
        Refuse(Cause::OldLogStuck, logDuid);
        return Outcome::Refused;
      }
      const StepEnd end = host_.RunStep(DuidStep(), 0, nullptr);
      if (end == StepEnd::Stopped) return Outcome::Stopped;
      if (end != StepEnd::Ended) continue;
      if (const std::optional<std::string> duid = signing::ParseDuid(host_.ReadLog(logDuid))) {
        result_.duid = *duid;
        return Outcome::Ran;
      }
    }
    result_.cause = Cause::TvDuidUnknown;
    return Outcome::Refused;
  }

  static Cause CauseOf(const signing::SigningError& e) {
    using P = signing::SigningProblem;
    switch (e.problem) {
      case P::NotForThisTv: return Cause::NeedsTvSignature;
      case P::Expired: return Cause::CertificateExpired;
      case P::NotYetValid: return Cause::CertificateNotYetValid;
      case P::WrongPassword: return Cause::CertificatePassword;
      case P::BadPackage: return Cause::PackageDamaged;
      case P::SystemFailed: return Cause::SigningFailed;
      case P::NoDuid:
      case P::KeyMismatch:
      case P::Unreadable:
      case P::NoIssuer:
      case P::FolderNotSaved: return Cause::CertificateUnusable;
    }
    return Cause::SigningFailed;
  }

  // The run ended with a cause before the TV installed: the tool's server is stopped, as the
  // last step would have, the payloads removed, and the bar ends full as after every failure.
  void EndRefused() {
    host_.RunBounded(StepWithRole(plan_, StepRole::StopServer), kStopServerMs);
    host_.RemoveStaged(kReleaseToolMs);
    observer_.progress(position_ = 100);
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
    // A widget signed for this TV refused all the same: the certificates' issuer is not the TV's.
    if (result_.cause == Cause::NeedsTvSignature && signedForTv_) result_.cause = Cause::CertificateNotTrusted;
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
  bool signedForTv_ = false;  // the staged package is the copy signed for this TV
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
                             logFolder,
                             result.duid,
                             result.detail};
  std::string text = Explain(result.cause, lang, fields);
  if (result.cause == Cause::TvUnreachable) text += "\n\n" + ExplainFoundTvs(result.found, lang);
  return text;
}

}  // namespace velmora
