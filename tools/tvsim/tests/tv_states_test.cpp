// What a PC can see of the TV in each state an installation can fail on: the device-information
// service, the bridge port, and the installation itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "harness.h"
#include "raw_link.h"

namespace {

using rawlink::kSampleId;
using rawlink::kUploaded;

// True when part appears anywhere in text; the tests check JSON and shell output by substring, so
// field order and surrounding text do not matter.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How the bridge port takes a connection, before the PC says anything.
std::string bridgePort(int port) {
  // errno is read straight after the failed connect, before any other call can change it;
  // ECONNREFUSED means nothing is listening on the port.
  int fd = rawlink::connectLoopback(port);
  if (fd < 0) return errno == ECONNREFUSED ? "refused" : "connect failed";
  // A TV that takes the PC waits for the PC's handshake: nothing comes.
  pollfd p{fd, POLLIN, 0};
  char byte;
  std::string seen;
  // Waits at most 1000 ms; a timeout with nothing readable means the TV accepted and stays silent.
  // Otherwise one byte is read: 0 means an orderly close, a negative result with ECONNRESET a
  // reset, and a byte means the TV spoke first.
  if (::poll(&p, 1, 1000) == 0)
    seen = "waits for the handshake";
  else if (ssize_t n = ::recv(fd, &byte, 1, 0); n == 0)
    seen = "closed";
  else
    seen = n < 0 && errno == ECONNRESET ? "reset" : "sent data unasked";
  ::close(fd);
  return seen;
}

TEST(TvStates, DeviceInformationAndTheBridgePort) {
  // developer holds the expected developerMode and developerIP values joined by one space; it is
  // split only when the expected status is 200.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string developer;  // "developerMode developerIP" in the JSON
    std::string bridge;
  };
  // The 404 and 401 cases expect only a status from the info service, so their developer string
  // stays empty, while the bridge port still waits for the handshake.
  const std::vector<Case> cases = {
      {"developer mode on", {}, 200, "1 127.0.0.1", "waits for the handshake"},
      {"developer mode off", {"--developer-mode", "off"}, 200, "0 0.0.0.0", "refused"},
      {"not restarted since", {"--developer-mode", "not-restarted"}, 200, "1 127.0.0.1", "reset"},
      {"another Host PC IP", {"--host-pc", "192.0.2.5"}, 200, "1 192.0.2.5", "closed"},
      {"a model without the service", {"--info-status", "404"}, 404, "", "waits for the handshake"},
      {"a model that wants authorisation", {"--info-status", "401"}, 401, "", "waits for the handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh directory and a free info port, so nothing carries over from one
    // case's simulator to the next.
    std::string dir = harness::tempDir("states");
    int infoPort = harness::freePort();
    auto args = c.args;
    args.insert(args.end(), {"--info-port", std::to_string(infoPort), "--model", "UE43TEST"});
    harness::TvSim tv(args, dir + "/state");
    auto reply = rawlink::httpGet(infoPort, "/api/v2/");
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      auto [mode, ip] = [&] {
        auto at = c.developer.find(' ');
        return std::pair{c.developer.substr(0, at), c.developer.substr(at + 1)};
      }();
      EXPECT_TRUE(has(reply.body, "\"developerMode\":\"" + mode + "\"")) << reply.body;
      EXPECT_TRUE(has(reply.body, "\"developerIP\":\"" + ip + "\"")) << reply.body;
      EXPECT_TRUE(has(reply.body, "\"modelName\":\"UE43TEST\"")) << reply.body;
      // The body must be a single JSON object from its first character to its last, with no text
      // around it.
      EXPECT_EQ(reply.body.front(), '{');
      EXPECT_EQ(reply.body.back(), '}');
    }
    // When /api/v2/ answers 200, /api/v1/ must be missing (404); otherwise both paths fail with
    // the same status, e.g. 401 for both in the authorisation case.
    EXPECT_EQ(rawlink::httpGet(infoPort, "/api/v1/").status, c.status == 200 ? 404 : c.status);
    EXPECT_EQ(bridgePort(tv.port()), c.bridge);
  }
}

TEST(TvStates, InstallationsThatFailOrAreNotKept) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> commands;  // command, part of its output
    bool listed;                                                // in applist afterwards
  };
  // The prefix that install and uninstall output carry for the sample app, e.g. "app_id[<id>] "
  // followed by the result.
  const std::string tag = "app_id[" + kSampleId + "] ";
  const std::string install = "0 vd_appinstall " + kSampleId + " " + kUploaded;
  // Only the foreign-app case expects the app to remain listed afterwards: the uninstall there
  // fails with 132 and the install fails on the author certificate. The other two cases expect it
  // to be absent.
  const std::vector<Case> cases = {
      {"a copy by another author that cannot be removed",
       {"--foreign-app", kSampleId},
       {{"0 vd_appuninstall " + kSampleId, tag + "uninstall failed[132]\r\n"},
        {install, tag + "install failed[118, -11], reason: Author certificate not match :\r\n"}},
       true},
      {"installed but not kept", {"--fault", "forget-install"}, {{install, tag + "install completed\r\n"}}, false},
      {"no free space", {"--fault", "install:116"}, {{install, tag + "download failed[116]\r\n"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = harness::tempDir("installs");
    // The case's own flags go after the arguments that prepare the uploaded sample, so they are
    // added to the simulator on top of that setup.
    auto args = rawlink::sampleReadyToInstall(dir, dir + "/state");
    args.insert(args.end(), c.args.begin(), c.args.end());
    harness::TvSim tv(args, dir + "/state");
    rawlink::RawLink link(tv.port());
    // The commands run in order over one link; each output only has to contain its expected
    // fragment.
    for (const auto& [command, expected] : c.commands) {
      std::string out = link.shell(command);
      EXPECT_TRUE(has(out, expected)) << command << "\n" << out;
    }
    // An applist line is a tab, the quoted name, a tab and a space, the quoted id, then CRLF; its
    // presence must equal listed.
    EXPECT_EQ(has(link.shell("0 applist"), "\t'TestApp'\t '" + kSampleId + "'\r\n"), c.listed);
  }
}

TEST(TvStates, ALockedTvRefusesEveryService) {
  std::string dir = harness::tempDir("locked");
  harness::TvSim tv({"--locked"}, dir + "/state");
  rawlink::RawLink link(tv.port());
  // Each service is requested in turn over the same link, so a single refusal is not enough to
  // pass.
  for (const char* service : {"shell:0 applist", "sync:", "capability:"}) {
    auto packets = link.runService(service);
    // Exactly one packet shows that nothing followed the refusal.
    ASSERT_EQ(packets.size(), 1u) << service;
    EXPECT_EQ(packets[0].arg0, 0u) << service;  // CLSE(0, ours): refused, never opened
  }
}

}  // namespace
