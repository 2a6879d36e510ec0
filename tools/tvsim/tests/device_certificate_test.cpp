// TVs from 2023 on (Tizen 7.0 and 9.0): the distributor certificate must chain to the TV's
// distributor CAs and list the TV's DUID, and be of the privilege level the widget asks for;
// each refusal with the TV's exact line. Older TVs still take any trusted distributor. Every
// generation tells its DUID and ends its installer commands alike. Certificates are made here.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"
#include "raw_link.h"
#include "test_pki.h"
#include "widget_pack.h"

namespace {

const std::string kAppId = "Kx7RmVq2Tz.Velmora";
const std::string kDuid = "TVSIM0DUID001";  // tvsim's own when --duid is not given
const std::string kPartnerPrivilege = "http://developer.samsung.com/privilege/network.partner";

// The output with every spent time as [N].
std::string withoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("wascmd is \\[[0-9]+\\]ms"), "wascmd is [N]ms");
}

std::string uploadFolder(const std::string& generation) {
  return generation == "2016" ? "/opt/usr/apps/tmp" : "/home/owner/share/tmp/sdk_tools/tmp";
}

class DeviceCertificate : public ::testing::Test {
 protected:
  static inline std::string dir;
  static inline std::map<std::string, std::string> packages;  // by the distributor's name

  // An author, the TV's two distributor CAs (named as Samsung's), a CA the TV does not know, and
  // a distributor certificate from each with the device ids it lists.
  static void SetUpTestSuite() {
    dir = harness::tempDir("device-certificate");
    auto authorCaKey = testpki::rsaKey(2048), authorKey = testpki::rsaKey(2048);
    auto authorCa = testpki::certificate({"Test author CA", -1, 3650, true}, authorCaKey.get(), nullptr, nullptr);
    auto author = testpki::certificate({"Test author"}, authorKey.get(), authorCa.get(), authorCaKey.get());
    testpki::writePkcs12(dir + "/author.p12", "pass", authorKey.get(), author.get(), {authorCa.get()});
    harness::writeFile(dir + "/author-ca.pem", testpki::pem(authorCa.get()));

    struct Ca {
      std::string name;
      wgtpack::PkeyPtr key;
      wgtpack::X509Ptr cert;
    };
    std::map<std::string, Ca> cas;
    for (const char* name : {"VD DEVELOPER Partner CA Class", "VD DEVELOPER Public CA Class", "Stranger CA"}) {
      auto key = testpki::rsaKey(2048);
      auto cert = testpki::certificate({name, -1, 3650, true}, key.get(), nullptr, nullptr);
      cas[name] = {name, std::move(key), std::move(cert)};
    }
    harness::writeFile(dir + "/distributor-cas.pem", testpki::pem(cas["VD DEVELOPER Partner CA Class"].cert.get()) +
                                                         testpki::pem(cas["VD DEVELOPER Public CA Class"].cert.get()));

    struct Distributor {
      const char* name;
      const char* ca;
      std::string subjectAltName;
      bool partnerPrivilege;  // the widget keeps its network.partner
    };
    // As Samsung's service makes them: an empty package id first, then one URI per TV.
    const std::string ids = "URI:URN:tizen:packageid=,URI:URN:tizen:deviceid=", device = "URI:URN:tizen:deviceid=";
    const std::vector<Distributor> distributors = {
        {"partner", "VD DEVELOPER Partner CA Class", ids + "OTHERDUID01," + device + kDuid, true},
        {"partner-other-tv", "VD DEVELOPER Partner CA Class", ids + "OTHERDUID01", true},
        {"partner-no-ids", "VD DEVELOPER Partner CA Class", "", true},
        {"partner-custom", "VD DEVELOPER Partner CA Class", ids + "CUSTOMDUID42", true},
        {"public", "VD DEVELOPER Public CA Class", ids + kDuid, true},
        {"public-public-widget", "VD DEVELOPER Public CA Class", ids + kDuid, false},
        {"stranger", "Stranger CA", ids + kDuid, true},
    };
    for (const auto& d : distributors) {
      auto key = testpki::rsaKey(2048);
      const Ca& ca = cas[d.ca];
      auto leaf = testpki::certificate({"TizenSDK"}, key.get(), ca.cert.get(), ca.key.get(), d.subjectAltName);
      const std::string p12 = dir + "/" + d.name + ".p12";
      testpki::writePkcs12(p12, "pass", key.get(), leaf.get(), {ca.cert.get()});
      packages[d.name] =
          widgetpack::pack(dir, d.name, {dir + "/author.p12", p12, "pass"}, [&](const std::string& config) {
            if (d.partnerPrivilege) return config;
            return std::regex_replace(config, std::regex("\\s*<tizen:privilege name=\"" + kPartnerPrivilege + "\"/>"),
                                      "");
          });
    }
  }
};

TEST_F(DeviceCertificate, TheNewTvsTakeOnlyAWidgetSignedForThem) {
  const std::string tag = "app_id[" + kAppId + "] ";
  const std::string done = tag + "install completed";
  const std::string chain =
      tag +
      "install failed[118, -12], reason: Check certificate error : :Invalid certificate chain with certificate "
      "in signature.:<-3>";
  const std::string level = tag +
                            "install failed[118, -14], reason: Signature error : :Check config.xml| - Current "
                            "certificate signature level = public||[MISMATCHED_PRIVILEGE_LEVEL]| - " +
                            kPartnerPrivilege + "   >> Use at least partner signatured certificate.|:";
  struct Case {
    std::vector<std::string> args;
    std::string distributor;
    std::string last;  // the install's line before the time spent
  };
  const std::vector<Case> cases = {
      {{"--generation", "2023"}, "partner", done},
      {{"--generation", "2025"}, "partner", done},
      {{"--generation", "2023", "--duid", "CUSTOMDUID42"}, "partner-custom", done},
      {{"--generation", "2023"}, "partner-custom", chain},
      {{"--generation", "2023"}, "partner-other-tv", chain},
      {{"--generation", "2025"}, "partner-no-ids", chain},
      {{"--generation", "2023"}, "stranger", chain},
      {{"--generation", "2023"}, "public", level},
      {{"--generation", "2025"}, "public", level},
      {{"--generation", "2025"}, "public-public-widget", done},
      // Older TVs ask for no device id and no level.
      {{"--generation", "2019"}, "partner-other-tv", done},
      {{"--generation", "2019"}, "public", done},
      {{"--generation", "2016"}, "partner-no-ids", done},
  };
  for (const auto& c : cases) {
    const std::string& generation = c.args[1];
    SCOPED_TRACE(c.distributor + " on " + generation + (c.args.size() > 2 ? " " + c.args.back() : ""));
    const std::string state = harness::tempDir("device-tv") + "/state";
    const std::string remote = uploadFolder(generation) + "/Velmora.wgt";
    harness::writeFile(state + "/fs" + remote, packages.at(c.distributor));
    auto args = c.args;
    args.insert(args.end(), {"--author-ca", dir + "/author-ca.pem", "--distributor-ca", dir + "/distributor-cas.pem"});
    harness::TvSim tv(args, state);
    rawlink::RawLink link(tv.port());
    std::string out = withoutTimes(link.shell("0 vd_appinstall " + kAppId + " " + remote + "; echo cmd_ret:$?;"));
    const std::string end = c.last + "\r\nspend time for wascmd is [N]ms\r\ncmd_ret:0\r\n";
    EXPECT_TRUE(out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0) << out;
    EXPECT_EQ(link.shell("0 applist").find("'" + kAppId + "'") != std::string::npos, c.last == done);
  }
}

// Every generation: the DUID, an uninstall of an app that is not there, a failed install that
// the shell's status still calls 0; each line CR LF, each command ending with the time spent.
TEST(EveryGeneration, TellsItsDuidAndEndsItsInstallerCommandsAlike) {
  for (const char* generation : {"2016", "2019", "2023", "2025"}) {
    SCOPED_TRACE(generation);
    harness::TvSim tv({"--generation", generation}, harness::tempDir("every") + "/state");
    rawlink::RawLink link(tv.port());
    EXPECT_EQ(link.shell("0 getduid"), kDuid + "\r\n");
    EXPECT_EQ(withoutTimes(link.shell("0 vd_appuninstall Absent.App; echo cmd_ret:$?;")),
              "uninstall Absent.App\r\napp_id[Absent.App] uninstall start\r\napp_id[Absent.App] uninstall "
              "failed[132]\r\nspend time for wascmd is [N]ms\r\ncmd_ret:0\r\n");
    const std::string silent = std::string(generation) == "2016" ? "was_install_app return WAS_TRUE\r\n" : "";
    EXPECT_EQ(withoutTimes(link.shell("0 vd_appinstall Absent.App /none.wgt; echo cmd_ret:$?;")),
              "install Absent.App\r\npackage_path /none.wgt\r\n" + silent +
                  "app_id[Absent.App] install start\r\napp_id[Absent.App] install failed[118], reason: package "
                  "file not found\r\nspend time for wascmd is [N]ms\r\ncmd_ret:0\r\n");
  }
  harness::TvSim tv({"--generation", "2025", "--duid", "2DCKJITTLDPSA"}, harness::tempDir("duid") + "/state");
  EXPECT_EQ(rawlink::RawLink(tv.port()).shell("0 getduid"), "2DCKJITTLDPSA\r\n");
}

}  // namespace
