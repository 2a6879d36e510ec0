// tvsim's side of the transport seen by a bare client: a shell service is acknowledged at once
// and its output streams while the command runs (a 2016 set's install says nothing meanwhile);
// the handshakes and refusals of real sets' quirks; the lock-state broadcasts.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"
#include "raw_link.h"

namespace {

using rawlink::RawLink;

using rawlink::kSampleId;
using rawlink::kUploaded;

TEST(Link, AnInstallIsAcknowledgedAtOnceAndStreamsItsProgress) {
  struct Case {
    const char* generation;
    const char* duration;
    std::vector<int> progress;  // a 2016 set prints none
    int atLeastMs;
  };
  for (const Case& c : {Case{"2019", "0", {25, 50, 75, 100}, 0}, Case{"2019", "1.5", {25, 50, 75, 100}, 1500},
                        Case{"2019", "4.2", {20, 40, 60, 80, 100}, 4200}, Case{"2016", "1.5", {}, 1500}}) {
    SCOPED_TRACE(std::string(c.generation) + ", " + c.duration + " s");
    std::string dir = harness::tempDir("link");
    auto args = rawlink::sampleReadyToInstall(dir, dir + "/state");
    args.insert(args.end(), {"--generation", c.generation, "--install-duration", c.duration});
    harness::TvSim tv(args, dir + "/state");
    RawLink link(tv.port());
    auto packets = link.runService("shell:0 vd_appinstall " + kSampleId + " " + kUploaded + "; echo cmd_ret:$?;");

    ASSERT_EQ(packets.front().command, wire::kOkay);
    // The shell's end names no id of the TV's own.
    EXPECT_EQ(packets.back().arg0, 0u);
    std::string out = rawlink::text(packets);
    const std::string tag = "app_id[" + kSampleId + "] ";
    const bool silent = c.progress.empty();
    // The shell's terminal ends every line with CR LF.
    std::string expected = "install " + kSampleId + "\r\npackage_path " + kUploaded + "\r\n" +
                           (silent ? "was_install_app return WAS_TRUE\r\n" : "") + tag + "install start\r\n";
    for (int p : c.progress) expected += tag + "installing[" + std::to_string(p) + "]\r\n";
    expected += tag + "install completed\r\n";
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("spend time for wascmd is \\[([0-9]+)\\]ms\r\ncmd_ret:0\r\n$")))
        << out;
    EXPECT_GE(std::stoi(m[1]), c.atLeastMs);
    // Output as it is produced: the start alone, before any progress or the end.
    if (c.atLeastMs > 0) {
      EXPECT_EQ(packets[1].payload.find("installing["), std::string::npos);
      EXPECT_EQ(packets[1].payload.find("completed"), std::string::npos);
    }
  }
}

// What a PC sees of its handshake on successive connections to TVs with each handshake quirk:
// the TV's packet with its limit, or the connection closed.
TEST(Link, HandshakesOfEachKindOfTv) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t offer;            // the PC's max-data
    std::vector<std::string> seen;  // per connection
  };
  const std::vector<Case> cases = {
      // The TV answers its own limit, whatever the PC offered.
      {{}, 4096, {"CNXN 262144"}},
      {{"--generation", "2016"}, 262144, {"CNXN 4096"}},
      {{"--max-data", "65536"}, 262144, {"CNXN 65536"}},
      {{"--max-data", "1048576"}, 4096, {"CNXN 1048576"}},
      {{"--fault", "auth"}, 262144, {"AUTH 1 with 20 bytes"}},
      {{"--fault", "drop-handshakes=2"}, 262144, {"closed", "closed", "CNXN 262144", "CNXN 262144"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "plain" : c.args.back());
    std::string dir = harness::tempDir("handshakes");
    harness::TvSim tv(c.args, dir + "/state");
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
      auto reply = rawlink::handshakeReply(tv.port(), c.offer);
      if (!reply)
        seen.push_back("closed");
      else if (reply->command == wire::kAuth)
        seen.push_back("AUTH " + std::to_string(reply->arg0) + " with " + std::to_string(reply->payload.size()) +
                       " bytes");
      else
        seen.push_back(wire::commandName(reply->command) + " " + std::to_string(reply->arg1));
    }
    EXPECT_EQ(seen, c.seen);
  }
}

// How the TV answers an OPEN it refuses: CLSE(0, the PC's id), or, on some firmware, a reset of
// the whole link. What it takes is answered OKAY either way.
TEST(Link, RefusalsCloseTheStreamOrResetTheLink) {
  struct Case {
    std::vector<std::string> args;
    std::string service;
    std::string seen;
  };
  const std::string mkdir = "shell:0 mkdir /home/owner/share/tmp/sdk_tools/tmp";
  const std::string reset = "reset-link-instead-of-refusing";
  const std::vector<Case> cases = {
      {{}, "shell:ls /", "CLSE 0"},
      {{}, mkdir, "OKAY"},
      {{"--fault", "refuse-mkdir"}, mkdir, "CLSE 0"},
      {{"--fault", "refuse-mkdir"}, "shell:0 getappinstallpath", "OKAY"},
      {{"--fault", reset}, "shell:ls /", "reset"},
      {{"--fault", reset, "--fault", "refuse-mkdir"}, mkdir, "reset"},
      {{"--fault", reset, "--locked"}, "capability:", "reset"},
      {{"--fault", reset}, "capability:", "OKAY"},
      {{"--fault", "refuse-capability"}, "capability:", "CLSE 0"},
      {{"--fault", "refuse-capability"}, "shell:0 getappinstallpath", "OKAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + (c.args.empty() ? "" : " with " + c.args.back()));
    std::string dir = harness::tempDir("refusals");
    harness::TvSim tv(c.args, dir + "/state");
    RawLink link(tv.port());
    link.send(wire::kOpen, 1, 0, c.service + '\0');
    std::string seen;
    try {
      wire::Packet p = link.next();
      seen = wire::commandName(p.command) + (p.command == wire::kClse ? " " + std::to_string(p.arg0) : "");
    } catch (const wire::Error& e) {
      seen = std::string(e.what()) == "receive failed" ? "reset" : e.what();
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(Link, LockStateBroadcasts) {
  // What the PC sees around one shell command: the STATs with their state, the stream's own
  // packets by name.
  struct Case {
    std::vector<std::string> args;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {{}, "OKAY WRTE CLSE"},
      {{"--lock-broadcast", "connect"}, "STAT0 OKAY WRTE CLSE"},
      {{"--lock-broadcast", "connect", "--locked"}, "STAT1 CLSE"},  // locked: refused
      {{"--lock-broadcast", "toggle"}, "STAT0 OKAY STAT1 WRTE STAT0 CLSE"},
  };
  for (const auto& c : cases) {
    std::string dir = harness::tempDir("stat");
    harness::TvSim tv(c.args, dir + "/state");
    RawLink link(tv.port());
    std::vector<wire::Packet> packets;
    if (c.args.size() > 0) packets.push_back(link.next());
    for (auto& p : link.runService("shell:0 getappinstallpath")) packets.push_back(p);
    std::string seen;
    for (const auto& p : packets)
      seen += (seen.empty() ? "" : " ") + wire::commandName(p.command) +
              (p.command == wire::kStat ? std::to_string(p.arg0) : "");
    EXPECT_EQ(seen, c.seen) << c.args.size();
  }
}

}  // namespace
