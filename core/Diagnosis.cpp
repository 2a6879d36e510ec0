#include "Diagnosis.h"

#include <algorithm>

namespace velmora {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The log's lines without their line ends and trailing blanks (the TV's shell runs on a
// terminal: CRLF, padding); older firmware puts blank lines between them, which are dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t last = end;
    while (last > start && (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    if (last > start) lines.push_back(text.substr(start, last - start));
    start = end + 1;
  }
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The device lines of `devices`: serial, tab, state padded, tab, model.
bool ListedLocked(const std::string& devices) {
  for (const std::string& line : Lines(devices)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.compare(tab + 1, 6, "locked") == 0) return true;
  }
  return false;
}

// What a line of the install log says about our app, without its "app_id[ID] " tag: a line
// tagged for another app says nothing about ours; an untagged line is the TV's own.
bool AboutApp(const std::string& line, const std::string& appId, std::string& rest) {
  const std::string tag = "app_id[" + appId + "] ";
  if (StartsWith(line, tag)) {
    rest = line.substr(tag.size());
    return true;
  }
  if (StartsWith(line, "app_id[")) return false;
  rest = line;
  return true;
}

// "install failed[118, -11], reason: ..." and "... :<-7>": the TV's error code.
Cause InstallFailure(const std::string& install, const std::string& appId) {
  for (const std::string& line : Lines(install)) {
    std::string rest;
    if (!AboutApp(line, appId, rest)) continue;
    if (StartsWith(rest, "download failed["))
      return StartsWith(rest, "download failed[116]") ? Cause::NoSpace : Cause::Unknown;
    if (!StartsWith(rest, "install failed[")) continue;
    if (StartsWith(rest, "install failed[118, -11]")) return Cause::AuthorMismatch;
    if (Has(rest, ":<-7>")) return Cause::ClockWrong;
    if (Has(rest, ":<-3>")) return Cause::NeedsTvSignature;
    if (Has(rest, "MISMATCHED_PRIVILEGE_LEVEL")) return Cause::PrivilegeLevel;
    if (StartsWith(rest, "install failed[118, -12]") || Has(rest, ":<-")) return Cause::PackageDamaged;
    return Cause::Unknown;
  }
  return Cause::None;
}

// Rows of the app list: a tab, the name in quotes, a tab, a blank, the id in quotes.
bool ListsApp(const std::string& applist, const std::string& appId) {
  const std::string column = "'" + appId + "'";
  for (const std::string& line : Lines(applist)) {
    size_t tab = line.rfind('\t');
    if (tab == std::string::npos || tab == 0) continue;
    size_t id = line.find_first_not_of(' ', tab + 1);
    if (id != std::string::npos && line.compare(id, std::string::npos, column) == 0) return true;
  }
  return false;
}

bool IsAppListHeader(const std::string& line) {
  size_t text = line.find_first_not_of(" \t");
  return text != std::string::npos && line.compare(text, 21, "Application List for ") == 0;
}

}  // namespace

bool BeforeAnySteps(Cause cause) {
  return cause == Cause::AnotherInstallation || cause == Cause::LogFolderUnusable || cause == Cause::LogFolderShared ||
         cause == Cause::OldLogStuck || cause == Cause::NotOurFile;
}

Cause Diagnose(const StepLogs& logs, const std::string& appId) {
  // Every logged step prints something when the tool runs, errors included; a log that stayed
  // empty means the command interpreter never started it (blocked, deleted, broken).
  const std::string& connect = logs[logConnect];
  if (connect.empty()) return Cause::ToolDidNotRun;
  if (Has(connect, "asks for an authentication key")) return Cause::AuthRequired;
  if (Has(connect, "did not accept this PC's key")) return Cause::KeyNotAllowed;
  bool connected = false;
  for (const std::string& line : Lines(connect))
    connected = connected || StartsWith(line, "connected to ") || EndsWith(line, " is already connected");
  if (!connected) return Cause::AskDeviceInfo;
  if (std::any_of(logs.begin(), logs.end(), [](const std::string& log) { return log.empty(); }))
    return Cause::ToolDidNotRun;

  // Only this run's copy counts: with its push failed, the TV installs whatever package an
  // earlier run left in the upload folder, and reports that install as its own.
  const std::string& push = logs[logPush];
  const std::vector<std::string> pushLines = Lines(push);
  const bool pushed = std::any_of(pushLines.begin(), pushLines.end(),
                                  [](const std::string& line) { return StartsWith(line, "1 file(s) pushed."); });
  const std::string& install = logs[logInstall];
  Cause failure = InstallFailure(install, appId);
  bool completed = HasLine(install, "app_id[" + appId + "] install completed");
  // Some TVs refuse the list; only a list that is there and lacks the widget tells.
  const std::vector<std::string> listLines = Lines(logs[logAppList]);
  bool listed = std::any_of(listLines.begin(), listLines.end(), IsAppListHeader);
  bool kept = !listed || ListsApp(logs[logAppList], appId);
  if (pushed && completed && failure == Cause::None && kept) return Cause::None;
  if (ListedLocked(logs[logDevices])) return Cause::Locked;
  // The upload folder of the other TV generation is missing, or not ours to write (a 2025 set
  // says so in words of its own).
  if (!pushed && (Has(push, "No such file or directory") || Has(push, "Permission denied") ||
                  Has(push, "Read-only file system") || Has(push, "You cannot push files to this path.")))
    return Cause::WrongSeries;
  if (!pushed) return Cause::PushFailed;
  if (failure != Cause::None) return failure;
  return completed ? Cause::NotKept : Cause::Unknown;
}

Cause DiagnoseByTvInfo(const TvInfo& info, const std::vector<LocalNetwork>& local) {
  switch (info.kind) {
    case TvInfo::Kind::NoAnswer: return Cause::TvUnreachable;
    case TvInfo::Kind::Unknown: return Cause::NoConnectionUnexplained;
    case TvInfo::Kind::Answered: break;
  }
  if (!info.developerMode) return Cause::DeveloperModeOff;
  const bool ours =
      info.developerIp == info.localAddress ||
      std::any_of(local.begin(), local.end(), [&](const LocalNetwork& l) { return l.address == info.developerIp; });
  return ours ? Cause::NotInEffect : Cause::OtherHostPc;
}

TvCapability ReadCapability(const std::string& answer) {
  TvCapability capability;
  bool profile = false;
  for (const std::string& line : Lines(answer)) {
    if (StartsWith(line, "profile_name:")) profile = true;
    if (StartsWith(line, "sdk_toolpath:")) capability.series = 1;
    // "platform_version:7.0": the major number.
    if (StartsWith(line, "platform_version:")) {
      int major = 0;
      for (size_t at = 17; at < line.size() && line[at] >= '0' && line[at] <= '9' && major < 1000; ++at)
        major = major * 10 + (line[at] - '0');
      capability.platformMajor = major;
    }
  }
  if (profile && capability.series < 0) capability.series = 0;
  return capability;
}

bool RefusedForThisTv(const std::string& installLog, const std::string& appId) {
  return InstallFailure(installLog, appId) == Cause::NeedsTvSignature;
}

int InstallPercent(const std::string& installLog, const std::string& appId) {
  const std::string prefix = "app_id[" + appId + "] installing[";
  int percent = -1;
  for (const std::string& line : Lines(installLog)) {
    if (!StartsWith(line, prefix) || line.back() != ']') continue;
    const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    int value = 0;
    for (char d : digits) value = value * 10 + (d - '0');
    percent = std::min(value, 100);
  }
  return percent;
}

}  // namespace velmora
