// What the command-line installer needs of the system (POSIX): the tool's processes started
// directly with their arguments, stop signals, files, and this PC's addresses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Ipv4.h"

namespace cli {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT set the stop flag (and wake a wait) instead of ending the
// program, so that a run stops between steps and cleans up.
void CatchStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();

// Starts program with args in folder, standard output into logPath, input and errors on
// /dev/null; no shell in between. logPath is made as a new file, never through a link (an
// existing file or link there fails the start); empty: the output goes to /dev/null. Returns
// the process id, or -1.
int Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          const std::string& logPath);

// Waits for the process to end; every tickMs (0: never) calls tick. False when a stop signal
// came first: the process still runs.
bool Wait(int pid, unsigned tickMs, const std::function<void()>& tick);
// Waits at most boundMs, then kills the process; it is reaped either way.
void WaitBounded(int pid, unsigned boundMs);

// The folder of this executable, or "" when the system does not say.
std::string ExecutableFolder();

// The file's first limit bytes, or "" when it cannot be read or is a link.
std::string ReadHead(const std::string& path, size_t limit);

// The IPv4 addresses of this PC's interfaces that are up, with their prefix lengths.
std::vector<velmora::LocalNetwork> LocalNetworks();

// Whether standard output is a terminal.
bool OutputIsTerminal();

}  // namespace cli
