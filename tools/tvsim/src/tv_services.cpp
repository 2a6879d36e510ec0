#include "tv_services.h"

#include <cstdio>
#include <thread>

#include "sync_service.h"

namespace tvsim {

namespace {

class TextService : public Service {
 public:
  explicit TextService(std::string_view text) {
    out->put(text);
    out->finish();
  }
};

// A shell program runs on its own thread, so that the service is acknowledged at once and its
// output streams as it is produced, as on the TV. The program runs to its end even when the PC
// goes away: an install on a TV does too.
class ShellService : public Service {
 public:
  ShellService(Tv& tv, Program program) {
    std::thread([&tv, program = std::move(program), out = out] {
      try {
        tv.run(program, [&out](std::string_view piece) { out->put(onTerminal(piece)); });
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tvsim: command failed: %s\n", e.what());
      }
      out->finish();
    }).detach();
  }

 private:
  // The shell runs on a terminal, which ends every line with CR LF.
  static std::string onTerminal(std::string_view piece) {
    std::string text;
    for (char c : piece) {
      if (c == '\n') text.push_back('\r');
      text.push_back(c);
    }
    return text;
  }
};

bool startsWith(const std::string& name, std::string_view prefix) { return name.rfind(prefix, 0) == 0; }

}  // namespace

std::unique_ptr<Service> openService(Tv& tv, const std::string& name) {
  if (startsWith(name, "shell:")) {
    auto program = Tv::parseShell(name.substr(6));
    if (!program || tv.refuses(*program)) return nullptr;
    return std::make_unique<ShellService>(tv, std::move(*program));
  }
  if (startsWith(name, "sync:")) return openSync(tv);
  if (startsWith(name, "sysinfo:")) return std::make_unique<TextService>(tv.sysinfo());
  if (startsWith(name, "capability:") && !tv.config().faults.count(Fault::RefuseCapability)) {
    // A little-endian length that counts the closing NUL, then the lines and the NUL.
    std::string text = tv.capability() + '\0';
    std::string framed{char(text.size() & 0xff), char(text.size() >> 8)};
    return std::make_unique<TextService>(framed + text);
  }
  return nullptr;
}

}  // namespace tvsim
