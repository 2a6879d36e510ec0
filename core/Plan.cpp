#include "Plan.h"

namespace velmora {

bool IsTvAddress(std::string_view text) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
      value = value * 10 + (text[pos++] - '0');
    size_t digits = pos - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
  }
  return pos == text.size();
}

const char* const kSeriesNames[kSeriesCount] = {"J,K", "M,N,Q,R,T"};
const char* const kUploadFolders[kSeriesCount] = {"/opt/usr/apps/tmp", "/home/owner/share/tmp/sdk_tools/tmp"};

const char* StepLogName(int log) {
  static const char* const kNames[kStepLogCount] = {"step1.txt", "step2.txt", "step3.txt", "step4.txt",
                                                    "step5.txt", "step6.txt", "step7.txt"};
  return log >= 0 && log < kStepLogCount ? kNames[log] : "";
}

std::vector<Step> InstallPlan(const InstallSettings& s) {
  const std::string package = s.wgtName + ".wgt";
  const std::string& folder = s.uploadFolder;
  const std::string remote = folder + "/" + package;
  // The TV's shell prints the status of vd_appuninstall and vd_appinstall after them.
  return {
      {{"kill-server"}, kNoLog, 4},
      {{"connect", s.address + ":26101"}, logConnect, 12},
      {{"devices"}, logDevices, 4},
      {{"shell", "0", "getappinstallpath"}, logInstallPath, 5},
      {{"shell", "0", "vd_appuninstall", s.appId + ";", "echo", "cmd_ret:$?;"}, logUninstall, 12},
      {{"shell", "0", "mkdir", folder}, kNoLog, 9},
      {{"push", package, remote}, logPush, 12},
      {{"shell", "0", "vd_appinstall", s.appId, remote + ";", "echo", "cmd_ret:$?;"}, logInstall, 12},
      {{"shell", "0", "rmfile", remote}, kNoLog, 9},
      {{"shell", "0", "applist"}, logAppList, 9},
      {{"kill-server"}, kNoLog, 10},
  };
}

}  // namespace velmora
