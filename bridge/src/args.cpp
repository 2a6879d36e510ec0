/*
 * Turns the argument vector after the program name into an Invocation, checking each command's
 * argument count and the limits the server and the TV apply, and throwing UsageError for anything
 * they would refuse. parseInvocation dispatches on the command word: the help spellings first,
 * then the commands without arguments through a table, then one builder per command that takes
 * arguments. joinShellArgs builds the shell text, and usage gives the help text.
 */
#include "args.h"

#include <string_view>
#include <utility>

#include "codec.h"
#include "text_error.h"
#include "wire.h"

namespace bridge {

// Example: {"ls", "my dir", ""} gives ls "my dir" "", so the empty argument is kept as a quoted
// word rather than vanishing.
std::string joinShellArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) {
    // A space goes only between words, so the text never starts or ends with one.
    if (!text.empty()) text.push_back(' ');
    if (a.empty() || a.find(' ') != std::string::npos)
      text += "\"" + a + "\"";
    else
      text += a;
  }
  return text;
}

namespace {

// Long texts from the command line are quoted in messages only by their start.
std::string quoted(const std::string& s) { return "'" + (s.size() > 64 ? s.substr(0, 64) + "..." : s) + "'"; }

}  // namespace

std::string usage() {
  return "Velmora device bridge\n"
         "usage: iu COMMAND [ARGS]\n"
         "  connect ADDRESS[:PORT]   connect to a TV in developer mode (port 26101 if left out)\n"
         "  devices                  list the connected TVs\n"
         "  shell COMMAND...         run a command on the TV and print its output\n"
         "  push LOCAL REMOTE        copy a file to the TV\n"
         "  capability               print what the TV reports about itself\n"
         "  kill-server              stop the background server\n"
         "  server                   run the background server in the foreground\n"
         "  version                  print the version of this tool\n"
         "  help                     print this text\n";
}

namespace {

using Kind = Invocation::Kind;

Invocation of(Kind kind) {
  Invocation inv;
  inv.kind = kind;
  return inv;
}

// n counts the arguments after the command word in args[0]; parseInvocation rejects an empty
// vector first, so size() - 1 cannot wrap.
void expectArguments(const std::vector<std::string>& args, std::size_t n) {
  if (args.size() - 1 != n)
    throw UsageError("'" + args[0] + "' takes " + std::to_string(n) + " argument(s), got " +
                     std::to_string(args.size() - 1));
}

Invocation connectOf(const std::vector<std::string>& args) {
  expectArguments(args, 1);
  auto target = wire::parseTarget(args[1]);
  if (!target) throw UsageError(quoted(args[1]) + " is not an IPv4 address with an optional port (a.b.c.d[:port])");
  Invocation inv = of(Kind::Connect);
  inv.target = target->serial();
  return inv;
}

Invocation pushOf(const std::vector<std::string>& args) {
  expectArguments(args, 2);
  Invocation inv = of(Kind::Push);
  inv.local = args[1];
  inv.remote = args[2];
  // The count can match while a path is still empty, e.g. push "" /tmp/x, which is rejected here.
  if (inv.local.empty() || inv.remote.empty()) throw UsageError("push needs a local and a remote path");
  // This is the same limit parseRequest applies on the server, so a path the server would refuse
  // fails here with a clearer message.
  if (inv.remote.size() > wire::kRemotePathMax)
    throw UsageError("the remote path is " + std::to_string(inv.remote.size()) + " bytes long, more than the " +
                     std::to_string(wire::kRemotePathMax) + " the TV takes");
  return inv;
}

Invocation shellOf(const std::vector<std::string>& args) {
  if (args.size() == 1) throw UsageError("shell needs a command (no interactive shell)");
  Invocation inv = of(Kind::Shell);
  inv.shellText = joinShellArgs(std::vector<std::string>(args.begin() + 1, args.end()));
  // The request "shell:TEXT" must fit the server's request limit.
  const std::size_t most = wire::kRequestMax - std::string_view("shell:").size();
  // The check comes after joining because the added quotes and spaces count too: ls and "my dir"
  // (2 and 6 bytes) join to 11 bytes.
  if (inv.shellText.size() > most)
    throw UsageError("the shell command is " + std::to_string(inv.shellText.size()) + " bytes long, more than the " +
                     std::to_string(most) + " the server takes");
  return inv;
}

Invocation serverOf(const std::vector<std::string>& args) {
  Invocation inv = of(Kind::Server);
  // A token is taken only in the exact form server --ready TOKEN; server --ready without a token
  // has two words and is rejected.
  if (args.size() == 3 && args[1] == "--ready")
    inv.readyToken = args[2];
  else if (args.size() != 1)
    throw UsageError("server takes no arguments");
  return inv;
}

}  // namespace

Invocation parseInvocation(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& cmd = args[0];
  // The help spellings return before any count check, so help followed by extra words still gives
  // Help.
  if (cmd == "help" || cmd == "--help" || cmd == "-h") return of(Kind::Help);
  // The commands without arguments.
  static constexpr std::pair<std::string_view, Kind> kBare[] = {{"version", Kind::Version},
                                                                {"kill-server", Kind::KillServer},
                                                                {"devices", Kind::Devices},
                                                                {"capability", Kind::Capability}};
  // A bare command given any extra argument throws from expectArguments instead of falling through
  // to the unknown-command error.
  for (auto [name, kind] : kBare) {
    if (cmd != name) continue;
    expectArguments(args, 0);
    return of(kind);
  }
  if (cmd == "connect") return connectOf(args);
  if (cmd == "push") return pushOf(args);
  if (cmd == "shell") return shellOf(args);
  if (cmd == "server") return serverOf(args);
  throw UsageError("unknown command '" + cmd + "'");
}

}  // namespace bridge
