// How an installation went, read from the step logs the tool wrote and, when the TV could not
// be reached through the bridge, from what the TV's device-information service says.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Plan.h"
#include "TvInfo.h"

namespace velmora {

enum class Cause {
  None,               // installed: the TV completed the install and keeps the widget
  LogFolderUnusable,  // "doLog" is a file, or a folder we cannot write: nothing ran
  OldLogStuck,        // a step log of an earlier run cannot be removed: nothing ran
  ToolDidNotRun,      // a step log is missing or empty: the tool was blocked or is broken
  NotConnected,       // the bridge found no TV; the device-information service tells more
  AuthRequired,       // the TV asks for an authentication key the tool does not offer
  TvUnreachable,      // nothing answers at the address
  DeveloperModeOff,
  OtherHostPc,   // the TV's Host PC IP is another PC's
  NotInEffect,   // developer mode on for this PC, yet no connection: restart, firewall
  NoConnection,  // no connection, and the TV does not say why
  Locked,
  WrongSeries,     // the upload folder of the chosen series is missing or not writable
  AuthorMismatch,  // -11: a copy signed by someone else is installed
  ClockWrong,      // <-7>: the signature is not valid yet by the TV's clock
  PackageDamaged,  // other signature codes
  NoSpace,         // download failed[116]
  NotKept,         // install completed, yet the app list lacks the widget
  Unknown,
};

// The bytes of the seven step logs, by StepLog; a log that is missing is empty.
using StepLogs = std::array<std::string, kStepLogCount>;

// The outcome the logs show. NotConnected means the TV must be asked through its
// device-information service (DiagnoseNotConnected).
Cause Diagnose(const StepLogs& logs, const std::string& appId);

// The cause of a failed connection by the TV's own account; pcAddresses are this PC's IPv4
// addresses.
Cause DiagnoseNotConnected(const TvInfo& info, const std::vector<std::string>& pcAddresses);

// The last "installing[NN]" the TV printed for the app in the install step's log so far, 0 to
// 100, or -1 before the first.
int InstallPercent(const std::string& installLog, const std::string& appId);

}  // namespace velmora
