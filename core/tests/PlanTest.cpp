// The address as a value and the eleven steps as the tool receives them.
#include <gtest/gtest.h>

#include <iterator>

#include "Plan.h"

namespace velmora {
namespace {

// Only four decimal parts from 0 to 255 are accepted, without leading zeros, spaces, a port or any
// other character; a good text parses and prints back unchanged.
TEST(Ipv4, OnlyADottedQuadPassesAndReadsBackAsItsText) {
  for (const char* good : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "192.168.1.66", "10.0.0.100"}) {
    EXPECT_TRUE(IsDottedQuad(good)) << good;
    EXPECT_EQ(Ipv4::Parse(good)->Text(), good);
  }
  // The first part is the high byte: 192<<24 | 168<<16 | 1<<8 | 66 = 0xC0A80142.
  EXPECT_EQ(Ipv4::Parse("192.168.1.66")->Value(), 0xC0A80142u);
  for (const char* bad : {"",          "10.0.0",   "1.2.3.4.5",  "256.1.1.1",        "1.2.3.04",
                          "01.2.3.4",  "1.2.3.4 ", " 1.2.3.4",   "1.2.3.4&echo X",   "1..3.4",
                          "1.2.3.",    ".1.2.3",   "1234.1.1.1", "1.2.3.4:26101",    "\xef\xbc\x91.2.3.4",
                          "1.2.3.4\"", "a.b.c.d",  "1.2.3.-4",   "1.2.3.4;rm -rf ~", "$(id)"})
    EXPECT_FALSE(IsDottedQuad(bad)) << bad;
}

// The arguments are joined with single spaces, as ScriptedHost records them.
std::string Joined(const Step& step) {
  std::string text;
  for (const std::string& arg : step.args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

TEST(InstallPlan, TheElevenStepsTheirLogsAndTheBar) {
  using R = StepRole;
  struct Row {
    StepRole role;
    const char* args;
    int log;
  };
  const Row expected[] = {
      {R::KillServer, "kill-server", kNoLog},
      {R::Connect, "connect 192.168.1.66:26101", logConnect},
      {R::Devices, "devices", logDevices},
      {R::InstallPath, "shell 0 getappinstallpath", logInstallPath},
      {R::Uninstall, "shell 0 vd_appuninstall Kx7RmVq2Tz.Velmora; echo cmd_ret:$?;", logUninstall},
      {R::MakeFolder, "shell 0 mkdir /opt/usr/apps/tmp", kNoLog},
      {R::Push, "push Velmora.wgt /opt/usr/apps/tmp/Velmora.wgt", logPush},
      {R::Install, "shell 0 vd_appinstall Kx7RmVq2Tz.Velmora /opt/usr/apps/tmp/Velmora.wgt; echo cmd_ret:$?;",
       logInstall},
      {R::RemoveFile, "shell 0 rmfile /opt/usr/apps/tmp/Velmora.wgt", kNoLog},
      {R::AppList, "shell 0 applist", logAppList},
      {R::StopServer, "kill-server", kNoLog},
  };
  // The settings are aggregate-initialised as address, series and upload folder; series 0's folder
  // is /opt/usr/apps/tmp, as the expected arguments show.
  const std::vector<Step> plan = InstallPlan({*Ipv4::Parse("192.168.1.66"), 0, kUploadFolders[0]});
  ASSERT_EQ(plan.size(), std::size(expected));
  // The increments, added to kProgressStart, must reach exactly 100.
  int position = kProgressStart;
  for (size_t step = 0; step < plan.size(); ++step) {
    EXPECT_EQ(plan[step].role, expected[step].role) << "step " << step + 1;
    EXPECT_EQ(Joined(plan[step]), expected[step].args) << "step " << step + 1;
    EXPECT_EQ(plan[step].log, expected[step].log) << "step " << step + 1;
    // StepWithRole returns a reference into the plan itself, checked by address, so that each
    // role's step is found.
    EXPECT_EQ(&StepWithRole(plan, expected[step].role), &plan[step]) << "step " << step + 1;
    position += plan[step].increment;
  }
  EXPECT_EQ(position, 100);
  // Log names follow the logs, not the plan: the connect log is step1, though connect is the
  // plan's second step.
  EXPECT_EQ(std::string(StepLogName(logConnect)), "step1.txt");
  EXPECT_EQ(std::string(StepLogName(logAppList)), "step7.txt");
  EXPECT_EQ(std::string(StepLogName(logCapability)), "capability.txt");
  EXPECT_EQ(Joined(CapabilityStep()), "capability");
  EXPECT_EQ(CapabilityStep().log, logCapability);

  // The other series uploads to its own folder in every step that names one.
  const std::vector<Step> later = InstallPlan({*Ipv4::Parse("192.168.1.66"), 1, kUploadFolders[1]});
  // Indexes 5 to 8 are MakeFolder, Push, Install and RemoveFile, the steps that name the upload
  // folder.
  for (int step : {5, 6, 7, 8}) {
    EXPECT_NE(Joined(later[step]).find("/home/owner/share/tmp/sdk_tools/tmp"), std::string::npos) << step + 1;
    EXPECT_EQ(Joined(later[step]).find("/opt/usr/apps/tmp"), std::string::npos) << step + 1;
  }
}

}  // namespace
}  // namespace velmora
