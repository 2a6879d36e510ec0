// The invocations exactly as cmd.exe splits the installer's command lines.
#include <gtest/gtest.h>

#include "args.h"
#include "text_error.h"

namespace {

using bridge::Invocation;

TEST(Args, TheInstallersInvocations) {
  struct Case {
    std::vector<std::string> argv;
    Invocation::Kind kind;
    std::string detail;  // target, shell text or "local -> remote"
  };
  // One remote folder is shared by mkdir, push, install and rmfile; it has no spaces, so each
  // joined shell text must keep it as one word, unquoted.
  const std::string d = "/home/owner/share/tmp/sdk_tools/tmp";
  // The uninstall and install cases hold words such as "Kx7RmVq2Tz.Velmora;" and "cmd_ret:$?;":
  // with no space in them they are joined as they are, with single spaces, so the TV's shell sees
  // what the installer typed.
  const std::vector<Case> cases = {
      {{"kill-server"}, Invocation::Kind::KillServer, ""},
      {{"connect", "192.168.1.66:26101"}, Invocation::Kind::Connect, "192.168.1.66:26101"},
      {{"devices"}, Invocation::Kind::Devices, ""},
      {{"shell", "0", "getappinstallpath"}, Invocation::Kind::Shell, "0 getappinstallpath"},
      {{"shell", "0", "vd_appuninstall", "Kx7RmVq2Tz.Velmora;", "echo", "cmd_ret:$?;"},
       Invocation::Kind::Shell,
       "0 vd_appuninstall Kx7RmVq2Tz.Velmora; echo cmd_ret:$?;"},
      {{"shell", "0", "mkdir", d}, Invocation::Kind::Shell, "0 mkdir " + d},
      {{"push", "Velmora.wgt", d + "/Velmora.wgt"}, Invocation::Kind::Push, "Velmora.wgt -> " + d + "/Velmora.wgt"},
      {{"shell", "0", "vd_appinstall", "Kx7RmVq2Tz.Velmora", d + "/Velmora.wgt;", "echo", "cmd_ret:$?;"},
       Invocation::Kind::Shell,
       "0 vd_appinstall Kx7RmVq2Tz.Velmora " + d + "/Velmora.wgt; echo cmd_ret:$?;"},
      {{"shell", "0", "rmfile", d + "/Velmora.wgt"}, Invocation::Kind::Shell, "0 rmfile " + d + "/Velmora.wgt"},
      {{"shell", "0", "applist"}, Invocation::Kind::Shell, "0 applist"},
      {{"version"}, Invocation::Kind::Version, ""},
      {{"help"}, Invocation::Kind::Help, ""},
  };
  // Each case is checked twice: first the kind, then a detail built from the one field that kind
  // fills, so a wrong split of the words shows apart from a wrong command.
  for (const auto& c : cases) {
    Invocation inv = bridge::parseInvocation(c.argv);
    EXPECT_EQ(inv.kind, c.kind) << c.argv[0];
    // Connect compares its target, Shell the joined shellText, Push local and remote with " -> "
    // between them; every other kind compares as empty text.
    std::string detail = inv.kind == Invocation::Kind::Connect ? inv.target
                         : inv.kind == Invocation::Kind::Shell ? inv.shellText
                         : inv.kind == Invocation::Kind::Push  ? inv.local + " -> " + inv.remote
                                                               : "";
    EXPECT_EQ(detail, c.detail) << c.argv[0];
  }
}

// A word that is empty or holds a space is wrapped in double quotes and the rest pass unchanged:
// "/a b/c" becomes "\"/a b/c\"" and "" becomes "\"\"".
TEST(Args, ShellWordsWithSpacesOrEmptyAreQuoted) {
  EXPECT_EQ(bridge::joinShellArgs({"0", "rmfile", "/a b/c", ""}), "0 rmfile \"/a b/c\" \"\"");
}

// An empty line, a misspelt command, connect with no target or two, shell with no words, push with
// one path or an empty local path, and extra words after devices or kill-server all throw
// UsageError; the message streams argv.size() because argv may be empty.
TEST(Args, BadCommandLinesAreRefused) {
  for (const auto& argv : std::vector<std::vector<std::string>>{{},
                                                                {"conect", "1.2.3.4"},
                                                                {"connect"},
                                                                {"connect", "1.2.3.4", "x"},
                                                                {"shell"},
                                                                {"push", "a"},
                                                                {"push", "", "b"},
                                                                {"devices", "-l"},
                                                                {"kill-server", "now"}})
    EXPECT_THROW(bridge::parseInvocation(argv), bridge::UsageError) << argv.size();
}

// A target with no colon gets the TV's port 26101 (wire::kDevicePort) appended.
TEST(Args, AConnectWithoutPortGetsTheTvsPort) {
  EXPECT_EQ(bridge::parseInvocation({"connect", "10.0.0.7"}).target, "10.0.0.7:26101");
}

// Texts the server or the TV would not take are refused where they are made, naming the limit:
// once they went out as requests whose length field overflowed.
TEST(Args, TextsOverTheirLimitsAreRefusedWithTheLimit) {
  // The shell text is "0 " plus 2040 bytes, 2042 in all, the most that fits; one more 'a' gives
  // the 2043 named in the first refused case.
  const std::string shellFits(2042 - 2, 'a');  // "0 " + the rest: "shell:" + 2042 = 2048 bytes
  EXPECT_NO_THROW(bridge::parseInvocation({"shell", "0", shellFits}));
  // SEND's "path,33261" in the TV's 1024 bytes.
  EXPECT_NO_THROW(bridge::parseInvocation({"push", "a", "/" + std::string(1017, 'r')}));
  struct Case {
    std::vector<std::string> argv;
    std::string says;
  };
  // A 100 KiB connect target is echoed cut to its first 64 characters and "...", so the message
  // stays short; port 65536 is over 65535; "/" plus 1018 bytes is 1019, one over 1018, which is
  // 1024 less ",33261".
  const Case cases[] = {
      {{"shell", "0", shellFits + "a"}, "the shell command is 2043 bytes long, more than the 2042 the server takes"},
      {{"connect", std::string(100 * 1024, '1')}, "'" + std::string(64, '1') + "...' is not an IPv4 address"},
      {{"connect", "1.2.3.4 & del *"}, "'1.2.3.4 & del *' is not an IPv4 address"},
      {{"connect", "1.2.3.4:65536"}, "is not an IPv4 address"},
      {{"push", "a", "/" + std::string(1018, 'r')},
       "the remote path is 1019 bytes long, more than the 1018 the TV takes"},
  };
  for (const auto& c : cases) {
    // A parse that returns at all is a failure; a UsageError passes only if its text holds the
    // expected phrase, so the wording with its numbers is checked, not just the refusal.
    try {
      bridge::parseInvocation(c.argv);
      ADD_FAILURE() << c.says;
    } catch (const bridge::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
