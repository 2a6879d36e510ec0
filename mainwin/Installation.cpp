#include "Installation.h"

#include <windows.h>

#include "LocalAddresses.h"
#include "CommandLines.h"
#include "Forms.h"
#include "Install.h"
#include "SysUtils.h"
#include "TvInfoRequest.h"

using namespace vcl;

namespace {

constexpr size_t kLogLimit = 1 << 20;
// How often the TV's install log is read while the TV installs.
constexpr unsigned kInstallLogTickMs = 250;
// After the window closed: the bound on stopping the tool's server, and on the tool still
// running from the interrupted step letting go of iu.exe.
constexpr unsigned kStopServerMs = 5000;
constexpr unsigned kReleaseToolMs = 3000;

const wchar_t* const kTool = L"iu.exe";

String FullPath(const String& name) {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, buffer, nullptr);
  return length > 0 && length < MAX_PATH ? String(buffer, length) : name;
}

bool IsFolder(const String& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether a new file can be made in the folder: the step log itself, gone again at once.
bool CanWriteLog(const String& log) {
  HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// "255.255.255.0" for 24.
std::string Netmask(int prefixLength) {
  const unsigned bits = prefixLength <= 0 ? 0 : prefixLength >= 32 ? ~0u : ~0u << (32 - prefixLength);
  std::string mask;
  for (int shift = 24; shift >= 0; shift -= 8)
    mask += (mask.empty() ? "" : ".") + std::to_string((bits >> shift) & 0xFF);
  return mask;
}

}  // namespace

TInstallation::TInstallation(velmora::InstallSettings settings)
    : settings_(std::move(settings)),
      plan_(velmora::InstallPlan(settings_)),
      package_(Utf8ToString(settings_.wgtName) + L".wgt") {}

TInstallation::TResult TInstallation::Run(const TObserver& observer) {
  TResult result;
  if (!PrepareLogs(result)) return result;
  Stage();
  observer.started();
  RunSteps(observer);
  if (Application->Terminated()) {
    StopAfterClose();
    result.stopped = true;
    return result;
  }
  RemoveStaged(0);
  Diagnose(result);
  return result;
}

// A file named doLog makes the command interpreter skip every redirected command; an old log
// that cannot be removed would speak for this run. Either stops the run before anything ran.
bool TInstallation::PrepareLogs(TResult& result) const {
  CreateDir(kLogFolder);
  if (!IsFolder(kLogFolder)) {
    result.cause = velmora::Cause::LogFolderUnusable;
    result.file = FullPath(kLogFolder);
    return false;
  }
  for (int log = 0; log < velmora::kStepLogCount; ++log) {
    const String path = StepLogPath(log);
    DeleteIfExists(path);
    if (FileExists(path)) {
      result.cause = velmora::Cause::OldLogStuck;
      result.file = FullPath(path);
      return false;
    }
  }
  if (!CanWriteLog(StepLogPath(velmora::logConnect))) {
    result.cause = velmora::Cause::LogFolderUnusable;
    result.file = FullPath(kLogFolder);
    return false;
  }
  return true;
}

void TInstallation::Stage() const {
  DeleteIfExists(kTool);
  DeleteIfExists(package_);
  ExtractResource(kTool, L"IUFILE");
  ExtractResource(package_, L"WGTFILE");
}

void TInstallation::RemoveStaged(unsigned patienceMs) const {
  const ULONGLONG until = GetTickCount64() + patienceMs;
  for (;;) {
    DeleteIfExists(kTool);
    DeleteIfExists(package_);
    if ((!FileExists(kTool) && !FileExists(package_)) || GetTickCount64() >= until) return;
    Sleep(100);
  }
}

void TInstallation::RunSteps(const TObserver& observer) const {
  int position = velmora::kProgressStart;
  observer.progress(position);
  for (int index = 0; index < velmora::kStepCount; ++index) {
    const velmora::Step& step = plan_[index];
    const int start = position;
    if (index == velmora::kInstallStep) {
      // The TV takes 5 to 60 s to install and prints installing[NN] meanwhile: the bar follows
      // it within the step's share.
      const String log = StepLogPath(step.log);
      RunAndWait(InstallCommandLine(step), kInstallLogTickMs, [&] {
        int percent = velmora::InstallPercent(ReadFileHead(log, kLogLimit), settings_.appId);
        int moved = start + percent * step.increment / 100;
        if (percent >= 0 && moved > position) observer.progress(position = moved);
      });
    } else {
      RunAndWait(InstallCommandLine(step));
    }
    if (Application->Terminated()) return;
    observer.progress(position = start + step.increment);
  }
}

// The window is gone: no further step but one bounded stop of the tool's server (so none of
// ours outlives the installer, and the interrupted step's tool lets go), then the payloads.
void TInstallation::StopAfterClose() const {
  RunBounded(InstallCommandLine(plan_.back()), kStopServerMs);
  RemoveStaged(kReleaseToolMs);
}

void TInstallation::Diagnose(TResult& result) const {
  velmora::StepLogs logs;
  for (int log = 0; log < velmora::kStepLogCount; ++log) logs[log] = ReadFileHead(StepLogPath(log), kLogLimit);
  result.cause = velmora::Diagnose(logs, settings_.appId);
  if (result.cause != velmora::Cause::NotConnected) return;
  result.tv = QueryTvInfo(Utf8ToString(settings_.address));
  std::vector<std::string> pc;
  std::vector<velmora::LocalAddress> networks;
  for (const TLocalAddress& local : GetLocalAddresses()) {
    if (local.version != TIPVersion::IPv4) continue;
    pc.push_back(StringToUtf8(local.address));
    networks.push_back({pc.back(), Netmask(local.prefixLength)});
  }
  result.cause = velmora::DiagnoseNotConnected(result.tv, pc);
  // Nothing answers at the typed address: the TV may have another one now.
  if (result.cause == velmora::Cause::TvUnreachable && !Application->Terminated())
    RunWhileDispatching([&] { result.found = velmora::FindTvs(networks); });
}
