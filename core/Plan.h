// What an installation runs: the TV's address check and the eleven invocations of the device
// bridge tool, each with its log and its share of the progress bar. Plain C++ and UTF-8: the
// window builds cmd.exe lines from it, the command-line installer starts the tool directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A dotted-quad IPv4 address and nothing else: four decimal numbers 0 to 255 without leading
// zeros. The address reaches a command interpreter on Windows, so nothing looser may pass.
bool IsTvAddress(std::string_view text);

// The TV series as the window offers them: 0 "J,K" (2015-2016 sets), 1 "M,N,Q,R,T" (2017 on).
constexpr int kSeriesCount = 2;
extern const char* const kSeriesNames[kSeriesCount];
// The upload folder on the TV of each series.
extern const char* const kUploadFolders[kSeriesCount];

struct InstallSettings {
  std::string address;       // a checked dotted quad
  int series = 1;            // index into kSeriesNames, 0 or 1
  std::string uploadFolder;  // the series' upload folder, kUploadFolders[series]
  std::string wgtName = "Velmora";
  std::string appId = "Kx7RmVq2Tz.Velmora";
};

// The step logs, in the folder "doLog": the standard output of seven of the steps.
enum StepLog { logConnect, logDevices, logInstallPath, logUninstall, logPush, logInstall, logAppList, kStepLogCount };
// "step1.txt" to "step7.txt".
const char* StepLogName(int log);

constexpr int kStepCount = 11;
constexpr int kNoLog = -1;
// The TV installs the package during this step (its log grows with "installing[NN]" lines).
constexpr int kInstallStep = 7;
// Where the bar stands once the steps start; with every step's increment it ends at 100.
constexpr int kProgressStart = 2;

struct Step {
  // The tool's arguments. The window joins them with spaces after "iu.exe "; words such as
  // "ID;" and "cmd_ret:$?;" reach the TV's shell as the text they make together.
  std::vector<std::string> args;
  int log = kNoLog;  // StepLog or kNoLog
  int increment = 0;
};

// The eleven steps for these settings, taken once: nothing changes them while they run.
std::vector<Step> InstallPlan(const InstallSettings& settings);

}  // namespace velmora
