// The step logs read into a cause, as TVs print them: CRLF or LF, blank lines between lines on
// older firmware, progress lines, other apps' lines and look-alikes of ours.
#include <gtest/gtest.h>

#include "Diagnosis.h"

namespace velmora {
namespace {

// The id every log is read against; the look-alike cases require it to match whole, inside app_id
// brackets or a quoted AppID.
const std::string kId = "Kx7RmVq2Tz.Velmora";
// Each constant is one step's log from a successful run; kConnected and kCompleted use CRLF while
// kListed and kPushed use LF, so one run mixes line endings.
const std::string kConnected = "connecting to 192.168.1.66:26101 ...\r\nconnected to 192.168.1.66:26101\r\n";
const std::string kListed = "List of devices attached \n192.168.1.66:26101  \tdevice    \tUE43RU7400UXRU\n";
const std::string kPushed = "1 file(s) pushed. 0 file(s) skipped.\nVelmora.wgt   812KB/s (201234 bytes in 0.242s)\n";
// cmd_ret:0 ends this log and Failed's too, so the exit line alone tells nothing; the cause comes
// from the app_id lines.
const std::string kCompleted =
    "install Kx7RmVq2Tz.Velmora\r\npackage_path /opt/usr/apps/tmp/Velmora.wgt\r\n"
    "app_id[Kx7RmVq2Tz.Velmora] install start\r\napp_id[Kx7RmVq2Tz.Velmora] installing[50]\r\n"
    "app_id[Kx7RmVq2Tz.Velmora] install completed\r\nspend time for wascmd is [1830]ms\r\ncmd_ret:0\r\n";
// Our id stands in the second quoted column, and the tests below require it there, whole.
const std::string kAppList =
    "\tApplication List for user 5001\r\n\tUser's Application \r\n\t Name \t AppID \r\n"
    "\t=====\r\n\t'Velmora'\t 'Kx7RmVq2Tz.Velmora'\r\n\t=====\r\n";
// Heading and rulers with no rows: after a completed install this reads as NotKept.
const std::string kEmptyList = "\tApplication List for user 5001\r\n\t=====\r\n\t=====\r\n";

// A failed install as older firmware prints it, LF with a blank line after each line, the failure
// line sitting between install start and a cmd_ret that still reports 0.
std::string Failed(const std::string& line) {
  return "install Kx7RmVq2Tz.Velmora\n\napp_id[Kx7RmVq2Tz.Velmora] install start\n\n" + line + "\n\ncmd_ret:0\n";
}

// The seven logs of a run with the given connect, devices, push, install and app list.
StepLogs Logs(const std::string& connect, const std::string& devices, const std::string& push,
              const std::string& install, const std::string& applist) {
  // The third and fourth logs are the same in every case, so only the five given steps vary.
  return {connect, devices, "/opt/usr/apps\r\n", "cmd_ret:0\r\n", push, install, applist};
}

TEST(Diagnosis, TheStepLogsTellTheCause) {
  // Some cases fix which evidence wins: a failed push beats a completed install, since the TV may
  // have installed an older package left in its upload folder; a download failed line beats
  // install completed; a close error on the pushed path together with package file not found gives
  // WrongSeries, not PushFailed.
  struct Case {
    const char* what;
    StepLogs logs;
    Cause cause;
  } cases[] = {
      {"installed", Logs(kConnected, kListed, kPushed, kCompleted, kAppList), Cause::None},
      {"installed, older firmware with blank lines",
       Logs("connected to 1.2.3.4:26101\n", kListed, kPushed,
            "app_id[Kx7RmVq2Tz.Velmora] install start\n\napp_id[Kx7RmVq2Tz.Velmora] install completed\n\ncmd_ret:0\n",
            kAppList),
       Cause::None},
      {"installed, a 2016 set's silent install",
       Logs(kConnected, kListed, kPushed,
            "was_install_app return WAS_TRUE\r\napp_id[Kx7RmVq2Tz.Velmora] install start\r\n"
            "app_id[Kx7RmVq2Tz.Velmora] install completed\r\nspend time for wascmd is [19119]ms\r\ncmd_ret:0\r\n",
            kAppList),
       Cause::None},
      {"installed, the TV refuses the list", Logs(kConnected, kListed, kPushed, kCompleted, "closed\n"), Cause::None},
      {"already connected", Logs("1.2.3.4:26101 is already connected\n", kListed, kPushed, kCompleted, kAppList),
       Cause::None},
      {"no connection",
       Logs("connecting to 1.2.3.4:26101 ...\nerror: failed to connect to 1.2.3.4:26101\n", "", "", "", ""),
       Cause::AskDeviceInfo},
      {"a TV that asks for a key and refuses this PC's",
       Logs("error: failed to connect to 1.2.3.4:26101: the TV asks for an authentication key (AUTH) and refused "
            "this PC's key\n",
            "", "", "", ""),
       Cause::AuthRequired},
      {"a TV whose user did not allow this PC in time",
       Logs("connecting to 1.2.3.4:26101 ...\nthe TV may be asking on its screen to allow this PC: choose Allow "
            "with the TV's remote (waiting up to 60 s)\nerror: failed to connect to 1.2.3.4:26101: the TV did not "
            "accept this PC's key within 60 s (allow this PC on the TV's screen and try again)\n",
            "", "", "", ""),
       Cause::KeyNotAllowed},
      {"a TV whose user allowed this PC",
       Logs("connecting to 1.2.3.4:26101 ...\nthe TV may be asking on its screen to allow this PC: choose Allow "
            "with the TV's remote (waiting up to 60 s)\nconnected to 1.2.3.4:26101\n",
            kListed, kPushed, kCompleted, kAppList),
       Cause::None},
      {"a tool that never ran", Logs("", "", "", "", ""), Cause::ToolDidNotRun},
      {"a tool that stopped running after connecting", Logs(kConnected, kListed, "", "", ""), Cause::ToolDidNotRun},
      {"an old success in every log but one", Logs(kConnected, kListed, kPushed, kCompleted, ""), Cause::ToolDidNotRun},
      {"locked",
       Logs(kConnected, "List of devices attached \n1.2.3.4:26101       \tlocked    \tUE43RU7400UXRU\n",
            "error: device locked\n", "error: device locked\n", "error: device locked\n"),
       Cause::Locked},
      {"wrong series",
       Logs(kConnected, kListed, "error: failed to close '/opt/usr/apps/tmp/Velmora.wgt': No such file or directory\n",
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118], reason: package file not found"), kAppList),
       Cause::WrongSeries},
      {"author",
       Logs(kConnected, kListed, kPushed,
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -11], reason: Author certificate not match :"),
            kAppList),
       Cause::AuthorMismatch},
      {"clock",
       Logs(kConnected, kListed, kPushed,
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -12], reason: Check certificate error : "
                   ":Certificate is not yet valid.:<-7>"),
            kAppList),
       Cause::ClockWrong},
      {"needs a widget signed for this TV",
       Logs(kConnected, kListed, kPushed,
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -12], reason: Check certificate error : "
                   ":Invalid certificate chain with certificate in signature.:<-3>"),
            kAppList),
       Cause::NeedsTvSignature},
      {"a distributor certificate of the wrong level",
       Logs(kConnected, kListed, kPushed,
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -14], reason: Signature error : :Check "
                   "config.xml| - Current certificate signature level = public||[MISMATCHED_PRIVILEGE_LEVEL]| - "
                   "http://developer.samsung.com/privilege/network.partner   >> Use at least partner signatured "
                   "certificate.|:"),
            kAppList),
       Cause::PrivilegeLevel},
      {"a 2025 set refuses the older series' folder",
       Logs(kConnected, kListed,
            "error: failed to close '/opt/usr/apps/tmp/Velmora.wgt': You cannot push files to this path.\n",
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118], reason: package file not found"), kAppList),
       Cause::WrongSeries},
      {"damaged",
       Logs(kConnected, kListed, kPushed,
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -12], reason: Check certificate error : "
                   ":Signature is invalid.:<-4>"),
            kAppList),
       Cause::PackageDamaged},
      {"no space",
       Logs(kConnected, kListed, kPushed, Failed("app_id[Kx7RmVq2Tz.Velmora] download failed[116]"), kAppList),
       Cause::NoSpace},
      {"no space, untagged", Logs(kConnected, kListed, kPushed, Failed("download failed[116]"), kAppList),
       Cause::NoSpace},
      {"completed and failed",
       Logs(kConnected, kListed, kPushed, kCompleted + "app_id[Kx7RmVq2Tz.Velmora] download failed[116]\r\n", kAppList),
       Cause::NoSpace},
      {"not kept", Logs(kConnected, kListed, kPushed, kCompleted, kEmptyList), Cause::NotKept},
      {"the push failed, the TV installed an older package left in its upload folder",
       Logs(kConnected, kListed, "error: failed to copy 'Velmora.wgt': No space left on device\n", kCompleted,
            kAppList),
       Cause::PushFailed},
      {"the push failed and so did the install of what the TV had",
       Logs(kConnected, kListed, "error: connection reset\n",
            Failed("app_id[Kx7RmVq2Tz.Velmora] install failed[118, -12], reason: :Signature is invalid.:<-4>"),
            kAppList),
       Cause::PushFailed},
      {"a push log that only names a count ending in 1",
       Logs(kConnected, kListed, "11 file(s) pushed. 0 file(s) skipped.\n", kCompleted, kAppList), Cause::PushFailed},
      {"only cmd_ret", Logs(kConnected, kListed, kPushed, "cmd_ret:0\r\n", kAppList), Cause::Unknown},
  };
  // An empty app list after otherwise good logs gives ToolDidNotRun, while a non-list answer such
  // as closed still gives None; only a list with no rows gives NotKept; a push count of 11 does
  // not pass for 1 file pushed; a lone cmd_ret gives Unknown.
  for (const Case& c : cases) EXPECT_EQ(Diagnose(c.logs, kId), c.cause) << c.what;
}

// Lines that look like ours but are not: none of them may read as success or as our failure.
TEST(Diagnosis, LookAlikeLinesAreNotOurs) {
  // Our success counts only as app_id[id] install completed on a line of its own with nothing but
  // trailing blanks after it: a longer id, text before or after, or a line split across CRLF all
  // leave Unknown.
  struct Case {
    const char* what;
    std::string install;
    std::string applist;
    Cause cause;
  } cases[] = {
      {"another app completed", "app_id[Other.App] install completed\ncmd_ret:0\n", kAppList, Cause::Unknown},
      {"another app's failure beside our success",
       kCompleted + "app_id[Other.App] install failed[118, -11], reason: Author certificate not match :\r\n", kAppList,
       Cause::None},
      {"another app's lack of space beside our success", kCompleted + "app_id[Other.App] download failed[116]\r\n",
       kAppList, Cause::None},
      {"our id inside a longer one",
       "app_id[Kx7RmVq2Tz.Velmora.Extra] install completed\r\napp_id[xKx7RmVq2Tz.Velmora] install completed\r\n",
       kAppList, Cause::Unknown},
      {"a longer line ending with our success", "note: app_id[Kx7RmVq2Tz.Velmora] install completed\r\n", kAppList,
       Cause::Unknown},
      {"our success with more after it", "app_id[Kx7RmVq2Tz.Velmora] install completed later\r\n", kAppList,
       Cause::Unknown},
      {"a split line", "app_id[Kx7RmVq2Tz.Velmora] install comp\r\nleted\r\n", kAppList, Cause::Unknown},
      {"a name in the list that equals our id", kCompleted,
       "\tApplication List for user 5001\r\n\t'Kx7RmVq2Tz.Velmora'\t 'Other.App'\r\n\t=====\r\n", Cause::NotKept},
      {"our id inside a longer one in the list", kCompleted,
       "\tApplication List for user 5001\r\n\t'Velmora'\t 'Kx7RmVq2Tz.Velmora2'\r\n\t=====\r\n", Cause::NotKept},
      {"trailing blanks after our lines", "app_id[Kx7RmVq2Tz.Velmora] install completed \t\r\n",
       "\tApplication List for user 5001\r\n\t'Velmora'\t 'Kx7RmVq2Tz.Velmora'  \r\n", Cause::None},
  };
  // Connect, devices and push are always the successful logs, so only the install log and the list
  // decide; other apps' failures beside our completion leave None, and in the list our id counts
  // only in the AppID column, whole.
  for (const Case& c : cases)
    EXPECT_EQ(Diagnose(Logs(kConnected, kListed, kPushed, c.install, c.applist), kId), c.cause) << c.what;
}

TEST(Diagnosis, TheTvsOwnAccountOfAFailedConnection) {
  using K = TvInfo::Kind;
  // Parse's result is dereferenced without a check, so every text passed here must be a valid
  // dotted address.
  const auto ip = [](const char* text) { return *Ipv4::Parse(text); };
  const std::vector<LocalNetwork> pc = {{ip("192.168.1.20"), 24}, {ip("10.8.0.2"), 24}};
  // A default Ipv4 fills the address fields a case has no value for.
  const Ipv4 none;
  // No answer gives TvUnreachable and an unknown kind gives NoConnectionUnexplained; with an
  // answer, a false flag gives DeveloperModeOff; with it true, a first address that is none of the
  // PC's gives OtherHostPc, while the PC's own second-network address, or loopback, gives
  // NotInEffect.
  struct Case {
    TvInfo info;
    Cause cause;
  } cases[] = {
      {{K::NoAnswer, false, none, none, "", ""}, Cause::TvUnreachable},
      {{K::Unknown, false, none, ip("192.168.1.20"), "", ""}, Cause::NoConnectionUnexplained},
      {{K::Answered, false, ip("192.168.1.20"), ip("192.168.1.20"), "", ""}, Cause::DeveloperModeOff},
      {{K::Answered, true, ip("192.168.1.31"), ip("192.168.1.20"), "", ""}, Cause::OtherHostPc},
      {{K::Answered, true, ip("10.8.0.2"), ip("192.168.1.20"), "", ""}, Cause::NotInEffect},
      {{K::Answered, true, ip("127.0.0.1"), ip("127.0.0.1"), "", ""}, Cause::NotInEffect},
  };
  // The message shows developerIp as text, which tells cases apart only where that address
  // differs; the first two cases both print the default address.
  for (const Case& c : cases) EXPECT_EQ(DiagnoseByTvInfo(c.info, pc), c.cause) << c.info.developerIp.Text();
}

TEST(Diagnosis, TheInstallsProgressAsTheLogGrows) {
  // The percent comes from the last complete installing[N] line for our id: 25 then 50 gives 50,
  // and a half-written line at the end leaves the 75 before it; another app's line, no such line
  // or an empty log give -1.
  struct Case {
    std::string log;
    int percent;
  } cases[] = {
      {"", -1},
      {"install Kx7RmVq2Tz.Velmora\r\napp_id[Kx7RmVq2Tz.Velmora] install start\r\n", -1},
      {"app_id[Kx7RmVq2Tz.Velmora] installing[25]\r\napp_id[Kx7RmVq2Tz.Velmora] installing[50]\r\n", 50},
      {"app_id[Kx7RmVq2Tz.Velmora] installing[75]\r\napp_id[Kx7RmVq2Tz.Velmora] installi", 75},
      {"app_id[Other.App] installing[90]\r\n", -1},
      {"app_id[Kx7RmVq2Tz.Velmora] installing[1000]\r\napp_id[Kx7RmVq2Tz.Velmora] installing[x]\r\n", -1},
      {"app_id[Kx7RmVq2Tz.Velmora] installing[100]\n", 100},
  };
  // A value above 100 or one that is not a number is not taken, so the case with only such lines
  // gives -1; 100 itself is accepted, with LF endings.
  for (const Case& c : cases) EXPECT_EQ(InstallPercent(c.log, kId), c.percent) << c.log;
}

// The capability answer as each generation gives it, and a TV that gave none.
TEST(Diagnosis, TheTvsCapabilityAnswer) {
  // Series 0, with platformMajor 0, is a TV that answered profile_name:tv but gave no usable
  // platform_version; series 1 carries the major number, two digits for 10.0, whatever order the
  // keys come in.
  struct Case {
    const char* answer;
    int series, platformMajor;
  } cases[] = {
      {"profile_name:tv\r\ncpu_arch:armv7\r\n", 0, 0},
      {"profile_name:tv\r\nplatform_version:5.0\r\nsdk_toolpath:/home/owner/share/tmp/sdk_tools\r\n", 1, 5},
      {"profile_name:tv\nplatform_version:7.0\nsdk_toolpath:/home/owner/share/tmp/sdk_tools\n", 1, 7},
      {"sdk_toolpath:/home/owner/share/tmp/sdk_tools\nplatform_version:10.0\nprofile_name:tv\n", 1, 10},
      {"profile_name:tv\nplatform_version:x\n", 0, 0},
      {"", -1, 0},
      {"error: closed\n", -1, 0},
      // A name inside another line is not the TV's word.
      {"note:profile_name:tv sdk_toolpath:/x platform_version:9.0\n", -1, 0},
  };
  // An empty answer, an error line, or keys that do not start their line give series -1, so the TV
  // counts as having answered only when a line begins with one of its keys.
  for (const Case& c : cases) {
    const TvCapability capability = ReadCapability(c.answer);
    EXPECT_EQ(capability.series, c.series) << c.answer;
    EXPECT_EQ(capability.platformMajor, c.platformMajor) << c.answer;
  }
}

}  // namespace
}  // namespace velmora
