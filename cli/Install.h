// One installation from the command line: the plan's eleven steps through the native tool,
// the same step logs as the window writes, and the cause of a failure.
#pragma once

#include <functional>
#include <string>

#include "Diagnosis.h"

namespace cli {

struct InstallOptions {
  std::string address;  // a checked dotted quad
  int series = -1;      // index into velmora::kSeriesNames; -1: the TV's capability answer decides
  std::string logFolder;
  std::string tool;     // the native iu
  std::string package;  // the signed widget package
  std::uint16_t infoPort = velmora::kTvInfoPort;
};

struct InstallObserver {
  std::function<void(int series, bool fromTv)> seriesChosen;
  std::function<void(int position)> progress;  // 0 to 100
};

struct InstallResult {
  velmora::Cause cause = velmora::Cause::Unknown;
  int stopSignal = 0;  // the run was stopped by this signal
  int series = 1;      // the series the steps ran with
  std::string file;    // the log file or folder in the way
  velmora::TvInfo tv;  // what the device-information service said, when it was asked
};

InstallResult Install(const InstallOptions& options, const InstallObserver& observer);

}  // namespace cli
