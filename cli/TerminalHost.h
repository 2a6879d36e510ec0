// One installation from the terminal: the installation core's run over the terminal's host,
// which starts the native tool directly with its arguments in a private staging folder, writes
// the step logs into the --logs folder, heeds the stop signals and reads this PC's interfaces.
#pragma once

#include <cstdint>
#include <string>

#include "InstallRun.h"

namespace cli {

struct TerminalPaths {
  std::string logFolder;
  std::string tool;     // the native iu
  std::string package;  // the signed widget package, staged as settings.wgtName + ".wgt"
  std::uint16_t infoPort = velmora::kTvInfoPort;
};

velmora::RunResult InstallFromTerminal(velmora::InstallSettings settings, const TerminalPaths& paths,
                                       const velmora::RunObserver& observer);

}  // namespace cli
