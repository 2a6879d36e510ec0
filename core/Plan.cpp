/*
 * Builds the fixed sequence of tool invocations for one installation, plus the two questions asked
 * beside it. Each step carries its log index and bar increment; the increments
 * 4+12+4+5+12+9+12+12+9+9+10 sum to 98, so from kProgressStart 2 the bar ends at 100.
 */
#include "Plan.h"

#include <algorithm>

namespace velmora {

const char* const kSeriesNames[kSeriesCount] = {"J,K", "M,N,Q,R,T"};
const char* const kUploadFolders[kSeriesCount] = {"/opt/usr/apps/tmp", "/home/owner/share/tmp/sdk_tools/tmp"};

const char* StepLogName(int log) {
  static const char* const kNames[kLogCount] = {"step1.txt", "step2.txt", "step3.txt",      "step4.txt", "step5.txt",
                                                "step6.txt", "step7.txt", "capability.txt", "duid.txt"};
  // Any index outside 0 to kLogCount-1, kNoLog included, gives an empty name instead of reading
  // past the table.
  return log >= 0 && log < kLogCount ? kNames[log] : "";
}

std::vector<Step> InstallPlan(const InstallSettings& s) {
  const std::string package = s.wgtName + ".wgt";
  const std::string& folder = s.uploadFolder;
  // Push, install and removal all use this one path, such as "/opt/usr/apps/tmp/Velmora.wgt" with
  // that folder and the default name.
  const std::string remote = folder + "/" + package;
  using R = StepRole;
  // The TV's shell prints the status of vd_appuninstall and vd_appinstall after them.
  return {
      {R::KillServer, {"kill-server"}, kNoLog, 4},
      {R::Connect, {"connect", s.address.Text() + ":26101"}, logConnect, 12},
      {R::Devices, {"devices"}, logDevices, 4},
      {R::InstallPath, {"shell", "0", "getappinstallpath"}, logInstallPath, 5},
      {R::Uninstall, {"shell", "0", "vd_appuninstall", s.appId + ";", "echo", "cmd_ret:$?;"}, logUninstall, 12},
      {R::MakeFolder, {"shell", "0", "mkdir", folder}, kNoLog, 9},
      {R::Push, {"push", package, remote}, logPush, 12},
      {R::Install, {"shell", "0", "vd_appinstall", s.appId, remote + ";", "echo", "cmd_ret:$?;"}, logInstall, 12},
      {R::RemoveFile, {"shell", "0", "rmfile", remote}, kNoLog, 9},
      {R::AppList, {"shell", "0", "applist"}, logAppList, 9},
      {R::StopServer, {"kill-server"}, kNoLog, 10},
  };
}

const Step& StepWithRole(const std::vector<Step>& plan, StepRole role) {
  // The role must be one of InstallPlan's steps; Capability and Duid are built apart and are never
  // found here.
  return *std::find_if(plan.begin(), plan.end(), [role](const Step& step) { return step.role == role; });
}

// Increment 0 keeps these answers off the bar, so the plan's sum stays 98.
Step CapabilityStep() { return {StepRole::Capability, {"capability"}, logCapability, 0}; }

Step DuidStep() { return {StepRole::Duid, {"shell", "0", "getduid"}, logDuid, 0}; }

}  // namespace velmora
