// How an installation went, read from the step logs the tool wrote and, when the TV could not
// be reached through the bridge, from what the TV's device-information service says.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Ipv4.h"
#include "Plan.h"
#include "TvInfo.h"

namespace velmora {

enum class Cause {
  None,                 // installed: the TV completed the install and keeps the widget
  AnotherInstallation,  // another installation runs on this PC (InstallationLock): nothing ran
  LogFolderUnusable,    // the log folder is a file, or a folder we cannot write: nothing ran
  LogFolderShared,      // other users can write the log folder, and could plant links: nothing ran
  OldLogStuck,          // a step log of an earlier run cannot be removed: nothing ran
  NotOurFile,           // a file of a staged payload's name that is not ours (a user's own): nothing ran
  ToolDidNotRun,        // a step log is missing or empty: the tool was blocked or is broken
  // Not a verdict: the bridge found no TV, so the run asks the TV's device-information service,
  // whose answer gives one of the four causes below. Never the result of a run.
  AskDeviceInfo,
  AuthRequired,   // the TV asks for an authentication key and refused this PC's
  KeyNotAllowed,  // the TV asked its user to allow this PC, and no one did in time
  TvUnreachable,  // nothing answers at the address
  DeveloperModeOff,
  OtherHostPc,              // the TV's Host PC IP is another PC's
  NotInEffect,              // developer mode on for this PC, yet no connection: restart, firewall
  NoConnectionUnexplained,  // a verdict: no connection, and the TV does not say why
  Locked,
  WrongSeries,     // the upload folder of the chosen series is missing or not writable
  PushFailed,      // this run's package did not reach the TV: whatever it installed was not ours
  AuthorMismatch,  // -11: a copy signed by someone else is installed
  ClockWrong,      // <-7>: the signature is not valid yet by the TV's clock
  // <-3>: the TV (2023 on, or an updated older set) installs only a widget whose distributor
  // certificate lists its DUID
  NeedsTvSignature,
  PrivilegeLevel,  // MISMATCHED_PRIVILEGE_LEVEL: a distributor certificate of a lower level
  PackageDamaged,  // other signature codes
  NoSpace,         // download failed[116]
  NotKept,         // install completed, yet the app list lacks the widget
  Unknown,
};

// Whether the cause stopped the run before any step: no failed installation to speak of, and no
// logs of this run to look at.
bool BeforeAnySteps(Cause cause);

// The bytes of the seven step logs, by StepLog; a log that is missing is empty.
using StepLogs = std::array<std::string, kStepLogCount>;

// The outcome the logs show. AskDeviceInfo means the TV must be asked through its
// device-information service (DiagnoseByTvInfo).
Cause Diagnose(const StepLogs& logs, const std::string& appId);

// The cause of a failed connection by the TV's own account, given this PC's addresses.
Cause DiagnoseByTvInfo(const TvInfo& info, const std::vector<LocalNetwork>& local);

// The series the TV's capability answer names: a 2016 set names no sdk_toolpath; an answer
// without a profile (a TV that did not answer) keeps the newer series, which every set since
// 2017 takes.
int SeriesFromCapability(const std::string& answer);

// The last "installing[NN]" the TV printed for the app in the install step's log so far, 0 to
// 100, or -1 before the first.
int InstallPercent(const std::string& installLog, const std::string& appId);

}  // namespace velmora
