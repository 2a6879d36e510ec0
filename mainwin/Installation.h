// One installation onto the TV from the window: the installation core's run over the window's
// host, which lends it the eleven cmd.exe command lines through RunAndWait, the application's
// terminated flag, the staging of the payloads in the current folder and the adapter list. The
// window only shows the result.
#pragma once

#include "InstallRun.h"

// Runs the whole installation. A payload that cannot be staged throws Exception (no step has
// run then); everything else ends in the result.
velmora::RunResult InstallFromWindow(velmora::InstallSettings settings, const velmora::RunObserver& observer);

// The core's AskTvInfo on a thread of its own while the window's messages are dispatched.
velmora::TvInfo AskTvInfoWhileDispatching(velmora::Ipv4 address, unsigned boundMs = velmora::kTvInfoBoundMs,
                                          unsigned short port = velmora::kTvInfoPort);
