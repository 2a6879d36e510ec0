// One installation onto the TV, from the click to its result. It owns the run: the settings
// taken at the click, the step logs' folder, the staging of the payloads, the eleven steps, and
// the reading of the logs into a cause. The window only shows what it reports.
#pragma once

#include <functional>

#include "Diagnosis.h"
#include "Discovery.h"
#include "System.h"

class TInstallation {
 public:
  struct TObserver {
    std::function<void()> started;      // the first step is about to run
    std::function<void(int)> progress;  // the bar's new position, 2 to 100
  };
  struct TResult {
    bool stopped = false;  // the window closed during the run: there is nothing left to show
    velmora::Cause cause = velmora::Cause::None;
    velmora::TvInfo tv;  // what the TV's own service said, for a failed connection
    vcl::String file;    // the log or folder in the way, for LogFolderUnusable and OldLogStuck
    // For TvUnreachable: the TVs that answer on this PC's networks instead.
    std::vector<velmora::FoundTv> found;
  };

  explicit TInstallation(velmora::InstallSettings settings);

  // Runs the whole installation. A payload that cannot be staged throws Exception (no step has
  // run then); everything else ends in the result.
  TResult Run(const TObserver& observer);

 private:
  bool PrepareLogs(TResult& result) const;
  void Stage() const;
  void RemoveStaged(unsigned patienceMs) const;
  void RunSteps(const TObserver& observer) const;
  void StopAfterClose() const;
  void Diagnose(TResult& result) const;

  const velmora::InstallSettings settings_;
  const std::vector<velmora::Step> plan_;  // the eleven steps for those settings
  const vcl::String package_;
};
