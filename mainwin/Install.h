// The installation's operations on the PC: running one console command while the window stays
// responsive, and staging the payloads carried as resources of the executable.
#pragma once

#include <functional>

#include "System.h"

// Runs the command line with the system's own command interpreter (never a cmd.exe from the
// current or the program's folder), hidden, and returns when it has ended, dispatching the
// window's messages meanwhile; returns early once the application is terminating. Neither a
// failure to start nor the command's outcome is reported.
void RunAndWait(const vcl::String& commandLine);

// The same, and calls onTick about every tickMs while the command runs.
void RunAndWait(const vcl::String& commandLine, unsigned tickMs, const std::function<void()>& onTick);

// Runs the command line as RunAndWait does, without dispatching messages, for at most boundMs;
// for the clean-up once the window is gone. The command is left running past the bound.
void RunBounded(const vcl::String& commandLine, unsigned boundMs);

// Runs work on a thread of its own and returns once it is done, dispatching the window's
// messages meanwhile (work must not touch the window). For blocking work of bounded length.
void RunWhileDispatching(const std::function<void()>& work);

// Writes the RCDATA resource of this executable to the file, replacing it. Throws Exception
// naming the resource or the file, with the system's reason.
void ExtractResource(const vcl::String& fileName, const vcl::String& resourceName);

// Deletes the file if it is there; stays silent whatever happens.
void DeleteIfExists(const vcl::String& fileName);
