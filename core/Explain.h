// Why an installation failed and what to do, in Russian or English: the texts both front ends
// show after their failure line.
#pragma once

#include <string>

#include "Diagnosis.h"
#include "Discovery.h"

namespace velmora {

constexpr int kRussian = 0, kEnglish = 1;

// What the texts name besides the cause.
struct ExplainFields {
  std::string address;              // the TV's address as given
  std::string thisPc;               // this PC's address on its way to the TV
  std::string tvHostPc;             // the PC the TV accepts (its "Host PC IP")
  std::string otherSeries;          // the series not chosen, as the window names it
  std::string file;                 // the log file or folder in the way
  std::string tool = "iu.exe";      // the device bridge tool as the front end names it
  std::string logFolder = "doLog";  // where the step logs are, as the front end names it
  std::string duid;                 // the TV's DUID, for a TV that installs only a widget signed for it
  std::string detail;               // the system's words on what failed (one line)
};

// The explanation in UTF-8: what happened, a blank line, what to do. Cause::None and
// Cause::AskDeviceInfo (not a final cause) have the unknown cause's text.
std::string Explain(Cause cause, int lang, const ExplainFields& fields);

// For a TV that does not answer at the address given: the TVs a sweep of this PC's networks
// found, one line each with its address and model ("type that address"), or that none answered.
std::string ExplainFoundTvs(const std::vector<FoundTv>& found, int lang);

}  // namespace velmora
