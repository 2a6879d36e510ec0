// The address check and the eleven steps as the tool receives them.
#include <gtest/gtest.h>

#include "Plan.h"

namespace velmora {
namespace {

TEST(TvAddress, OnlyADottedQuadPasses) {
  for (const char* good : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "192.168.1.66", "10.0.0.100"})
    EXPECT_TRUE(IsTvAddress(good)) << good;
  for (const char* bad : {"",          "10.0.0",   "1.2.3.4.5",  "256.1.1.1",        "1.2.3.04",
                          "01.2.3.4",  "1.2.3.4 ", " 1.2.3.4",   "1.2.3.4&echo X",   "1..3.4",
                          "1.2.3.",    ".1.2.3",   "1234.1.1.1", "1.2.3.4:26101",    "\xef\xbc\x91.2.3.4",
                          "1.2.3.4\"", "a.b.c.d",  "1.2.3.-4",   "1.2.3.4;rm -rf ~", "$(id)"})
    EXPECT_FALSE(IsTvAddress(bad)) << bad;
}

std::string Joined(const Step& step) {
  std::string text;
  for (const std::string& arg : step.args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

TEST(InstallPlan, TheElevenStepsTheirLogsAndTheBar) {
  struct Row {
    const char* args;
    int log;
  };
  const Row expected[kStepCount] = {
      {"kill-server", kNoLog},
      {"connect 192.168.1.66:26101", logConnect},
      {"devices", logDevices},
      {"shell 0 getappinstallpath", logInstallPath},
      {"shell 0 vd_appuninstall Kx7RmVq2Tz.Velmora; echo cmd_ret:$?;", logUninstall},
      {"shell 0 mkdir /opt/usr/apps/tmp", kNoLog},
      {"push Velmora.wgt /opt/usr/apps/tmp/Velmora.wgt", logPush},
      {"shell 0 vd_appinstall Kx7RmVq2Tz.Velmora /opt/usr/apps/tmp/Velmora.wgt; echo cmd_ret:$?;", logInstall},
      {"shell 0 rmfile /opt/usr/apps/tmp/Velmora.wgt", kNoLog},
      {"shell 0 applist", logAppList},
      {"kill-server", kNoLog},
  };
  const std::vector<Step> plan = InstallPlan({"192.168.1.66", 0, kUploadFolders[0]});
  ASSERT_EQ(plan.size(), static_cast<size_t>(kStepCount));
  int position = kProgressStart;
  for (int step = 0; step < kStepCount; ++step) {
    EXPECT_EQ(Joined(plan[step]), expected[step].args) << "step " << step + 1;
    EXPECT_EQ(plan[step].log, expected[step].log) << "step " << step + 1;
    position += plan[step].increment;
  }
  EXPECT_EQ(position, 100);
  EXPECT_EQ(plan[kInstallStep].log, logInstall);
  EXPECT_EQ(std::string(StepLogName(logConnect)), "step1.txt");
  EXPECT_EQ(std::string(StepLogName(logAppList)), "step7.txt");

  // The other series uploads to its own folder in every step that names one.
  const std::vector<Step> later = InstallPlan({"192.168.1.66", 1, kUploadFolders[1]});
  for (int step : {5, 6, 7, 8}) {
    EXPECT_NE(Joined(later[step]).find("/home/owner/share/tmp/sdk_tools/tmp"), std::string::npos) << step + 1;
    EXPECT_EQ(Joined(later[step]).find("/opt/usr/apps/tmp"), std::string::npos) << step + 1;
  }
}

}  // namespace
}  // namespace velmora
