/*
 * Starts the platform layer, reads the command line into an invocation and checks the settings,
 * then sends control to help, version, the background server or the client. A usage error ends the
 * run with status 1 before any command starts.
 */
#include <string>
#include <vector>

#include "args.h"
#include "client.h"
#include "console.h"
#include "platform.h"
#include "server.h"
#include "settings.h"
#include "text_error.h"

namespace {

int run(const std::vector<std::string>& args) {
  plat::init();
  bridge::Invocation inv;
  std::uint16_t port = 0;
  try {
    inv = bridge::parseInvocation(args);
    // These results are dropped here. The calls sit inside the try so that a UsageError from a bad
    // setting is reported before any work begins.
    port = bridge::serverPort();
    bridge::commandLimit();
    bridge::allowWait();
  } catch (const bridge::UsageError& e) {
    console::error(std::string("error: ") + e.what() + "\nrun 'iu help' for the commands\n");
    return 1;
  }
  switch (inv.kind) {
    case bridge::Invocation::Kind::Help: console::out(bridge::usage()); return 0;
    case bridge::Invocation::Kind::Version: console::out("Velmora device bridge version " IU_VERSION "\n"); return 0;
    case bridge::Invocation::Kind::Server: return bridge::runServer(port, inv.readyToken);
    default: return bridge::runClient(inv);
  }
}

}  // namespace

#ifdef _WIN32
// Arguments come as UTF-16, so that a path outside the ANSI code page arrives whole.
int wmain(int argc, wchar_t** argv) {
  plat::restrictDllSearch();
  return run(plat::utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
