// One installation from its settings to its result, for both front ends: the log folder's
// checks, the staging, the steps with the bar's positions, the TV's series and, for a TV that
// needs it, a package signed for that TV, following the TV's install, the stop
// when asked, the reading of the logs, and when nothing connected the TV's own account and the
// search for TVs elsewhere. The front end lends it the platform through a RunHost and only
// shows the result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Diagnosis.h"
#include "Discovery.h"
#include "Plan.h"

namespace velmora {

// What the run needs of the platform. Logs are named by StepLog; steps are the plan's.
class RunHost {
 public:
  virtual ~RunHost() = default;

  // The log folder: made when missing; false when there is no folder of that name after.
  virtual bool MakeLogFolder() = 0;
  // Whether nobody but this user can put files or links into the log folder.
  virtual bool LogFolderPrivate() = 0;
  // Removes the log of an earlier run; false when it is still there.
  virtual bool RemoveOldLog(int log) = 0;
  // Whether a new file can be made in the log folder (and is gone again).
  virtual bool CanWriteLogs() = 0;
  // The full path of a log, or of the log folder for kNoLog, as a message names it (UTF-8).
  virtual std::string ShownPath(int log) = 0;
  // The first bytes of a log; "" when it is missing.
  virtual std::string ReadLog(int log) = 0;

  // The full path (UTF-8) of a file where staging would put the tool or the package that is not
  // ours (other bytes: a widget file the user kept, another program's iu.exe), which staging
  // would overwrite and the clean-up delete; "" when there is none.
  virtual std::string NotOurs() = 0;
  // Puts the tool and the package where the steps find them; false when it could not (a front
  // end may throw instead).
  virtual bool Stage() = 0;
  // Removes them, trying for up to patienceMs while a tool process still holds one.
  virtual void RemoveStaged(unsigned patienceMs) = 0;
  // The vendor's signed package, as staging puts it; empty when it cannot be read.
  virtual signing::Bytes VendorPackage() = 0;
  // Puts a copy signed for this TV where the staged package is, under its name; false when it
  // could not (a front end may throw instead).
  virtual bool StageSignedPackage(signing::ByteView package) = 0;

  enum class StepEnd { Ended, NotStarted, Stopped };
  // Runs the step's tool with its output into the step's log and waits for it, calling tick
  // about every tickMs (0: never). Stopped: a stop was asked before it ended; it may still run.
  virtual StepEnd RunStep(const Step& step, unsigned tickMs, const std::function<void()>& tick) = 0;
  // Runs the step for at most boundMs, without anything else meanwhile.
  virtual void RunBounded(const Step& step, unsigned boundMs) = 0;
  // Ends the tool of the step that a stop interrupted, waiting at most boundMs.
  virtual void EndInterrupted(unsigned boundMs) = 0;
  // Whether the user asked to stop (the window closed, a stop signal).
  virtual bool StopAsked() = 0;
  // Lets ms pass (the window keeps answering meanwhile).
  virtual void Pause(unsigned ms) = 0;

  // This PC's IPv4 addresses with their prefix lengths.
  virtual std::vector<LocalNetwork> LocalNetworks() = 0;
  // AskTvInfo and FindTvs as the front end runs them (the window keeps answering meanwhile).
  virtual TvInfo AskTvInfo(Ipv4 address) = 0;
  virtual std::vector<FoundTv> FindTvs(const std::vector<LocalNetwork>& local) = 0;
};

struct RunObserver {
  std::function<void()> started;               // staged: the first step is about to run
  std::function<void(int position)> progress;  // the bar's new position, 2 to 100
  // The TV's capability answer picked the series (the one the steps now run with); not called
  // when the TV did not answer, and the chosen series stands.
  std::function<void(int series)> seriesFromTv;
};

struct RunResult {
  bool stopped = false;  // a stop was asked: no further step ran, and there is no cause
  Cause cause = Cause::Unknown;
  int series = 1;              // the series the steps ran with
  std::string file;            // the log, folder or certificate file in the way
  std::string duid;            // the TV's DUID, once the run read it (a TV that needs it)
  std::string detail;          // the system's words, for CertificateUnusable and SigningFailed
  TvInfo tv;                   // the TV's own account, when nothing connected
  std::vector<FoundTv> found;  // for TvUnreachable: the TVs that answer on this PC's networks
};

// Runs the whole installation. Whatever the host throws leaves it (no step has run when staging
// throws).
RunResult RunInstallation(InstallSettings settings, RunHost& host, const RunObserver& observer);

// The explanation of a failed run at the address in the language, naming the tool and the log folder as the
// front end does; for TvUnreachable it ends with the TVs found elsewhere.
std::string ExplainResult(const RunResult& result, Ipv4 address, int lang, const std::string& tool,
                          const std::string& logFolder);

}  // namespace velmora
