// What an installation runs: the invocations of the device bridge tool, each with its role, its
// log and its share of the progress bar. Plain C++ and UTF-8: the window builds cmd.exe lines
// from it, the command-line installer starts the tool directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Ipv4.h"

namespace velmora {

// The TV series as the window offers them: 0 "J,K" (2015-2016 sets), 1 "M,N,Q,R,T" (2017 on).
constexpr int kSeriesCount = 2;
extern const char* const kSeriesNames[kSeriesCount];
// The upload folder on the TV of each series.
extern const char* const kUploadFolders[kSeriesCount];

struct InstallSettings {
  Ipv4 address;
  int series = 1;            // index into kSeriesNames, 0 or 1
  std::string uploadFolder;  // the series' upload folder, kUploadFolders[series]
  std::string wgtName = "Velmora";
  std::string appId = "Kx7RmVq2Tz.Velmora";
  // The loopback port that one installation at a time holds (InstallationLock); tests of the
  // run alone take 0, a free port the system picks, so that they never meet each other.
  std::uint16_t lockPort = 26098;
};

// The logs, in the front end's log folder: the standard output of seven of the steps
// ("step1.txt" to "step7.txt", which the diagnosis reads), then the answers asked besides.
enum StepLog {
  logConnect,
  logDevices,
  logInstallPath,
  logUninstall,
  logPush,
  logInstall,
  logAppList,
  kStepLogCount,
  logCapability = kStepLogCount,  // "capability.txt"
  logDuid,                        // "duid.txt"
  kLogCount
};
const char* StepLogName(int log);
constexpr int kNoLog = -1;

// What a step does; the run and the front ends find a step by its role, never by its place.
enum class StepRole {
  KillServer,  // stops the tool's server before anything else
  Connect,
  Devices,
  InstallPath,
  Uninstall,
  MakeFolder,
  Push,
  Install,  // the TV installs the package (its log grows with "installing[NN]" lines)
  RemoveFile,
  AppList,
  StopServer,  // stops the tool's server at the end, and when a run is stopped
  Capability,  // the TV's capability answer: its series and its platform's version
  Duid,        // the TV's DUID, for a widget signed for this TV
};

// Where the bar stands once the steps start; with every step's increment it ends at 100.
constexpr int kProgressStart = 2;

struct Step {
  StepRole role;
  // The tool's arguments. The window joins them with spaces after "iu.exe "; words such as
  // "ID;" and "cmd_ret:$?;" reach the TV's shell as the text they make together.
  std::vector<std::string> args;
  int log = kNoLog;  // StepLog or kNoLog
  int increment = 0;
};

// The steps for these settings, taken once: nothing changes them while they run.
std::vector<Step> InstallPlan(const InstallSettings& settings);

// The step of the plan with that role (every plan has one of each of the table's roles).
const Step& StepWithRole(const std::vector<Step>& plan, StepRole role);

// The questions asked besides the plan, with no share of the bar: the TV's capabilities, asked
// once the TV is listed, and its DUID, asked of a TV that installs only a widget signed for it.
Step CapabilityStep();
Step DuidStep();

}  // namespace velmora
