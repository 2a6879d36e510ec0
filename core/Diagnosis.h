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
  // The TV (2023 on, or an updated older set) installs only a widget whose distributor
  // certificate lists its DUID, and no certificate of the user's lists it (the DUID is named)
  NeedsTvSignature,
  TvDuidUnknown,  // such a TV did not say its DUID
  // The user's certificate pair cannot sign: each names the file
  CertificateExpired,
  CertificateNotYetValid,
  CertificatePassword,  // the password (password.txt) does not open it
  CertificateUnusable,  // not a pair we can use: no key, another key, an unknown issuer (with a detail)
  SigningFailed,        // the system's cryptography failed (with a detail)
  // <-3> for a widget signed for this TV: the TV does not trust the certificates' issuer
  CertificateNotTrusted,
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

// What the TV's capability answer says. series: 0 for a 2015-2016 set, which names no
// sdk_toolpath, 1 for the later ones; -1 for an answer without a profile (a TV that did not
// answer), which leaves the user's choice. platformMajor: of "platform_version:7.0", 7; 0 when
// the TV names none.
struct TvCapability {
  int series = -1;
  int platformMajor = 0;
};
TvCapability ReadCapability(const std::string& answer);

// From Tizen 7.0 on, a TV installs only a widget signed for it (a distributor certificate that
// lists its DUID); an older set may do so after a system update.
constexpr int kPlatformSigningForTv = 7;

// Whether the install step's log shows the TV refusing the widget's signature for want of one
// made for this TV (the "<-3>" line).
bool RefusedForThisTv(const std::string& installLog, const std::string& appId);

// The last "installing[NN]" the TV printed for the app in the install step's log so far, 0 to
// 100, or -1 before the first.
int InstallPercent(const std::string& installLog, const std::string& appId);

}  // namespace velmora
