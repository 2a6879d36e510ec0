// Running one console command while the window stays responsive, and blocking work on a thread
// of its own while the window's messages are dispatched.
#pragma once

#include <functional>

#include "System.h"

// A started command interpreter: both its handles, closed thread first when it goes.
class TChildProcess {
 public:
  TChildProcess() = default;
  // Starts the command line with the system's own command interpreter (never a cmd.exe from
  // the current or the program's folder), hidden; an empty object when it cannot start.
  explicit TChildProcess(const vcl::String& commandLine);
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;

  void* Process() const { return process_; }
  // Waits at most boundMs for it to end, dispatching nothing; it is left running past the bound.
  void WaitBounded(unsigned boundMs) const;

 private:
  void Close();

  void* process_ = nullptr;
  void* thread_ = nullptr;
};

// Runs the command line in a TChildProcess and returns when it has ended, dispatching the
// window's messages meanwhile; returns early once the application is terminating. Neither a
// failure to start nor the command's outcome is reported.
void RunAndWait(const vcl::String& commandLine);

// The same, and calls onTick about every tickMs while the command runs. A command that still
// runs when the wait returns early is handed back; else the result is empty.
TChildProcess RunAndWait(const vcl::String& commandLine, unsigned tickMs, const std::function<void()>& onTick);

// Runs the command line as RunAndWait does, without dispatching messages, for at most boundMs;
// for the clean-up once the window is gone. The command is left running past the bound.
void RunBounded(const vcl::String& commandLine, unsigned boundMs);

// Runs work on a thread of its own and returns once it is done, dispatching the window's
// messages meanwhile (work must not touch the window). For blocking work of bounded length.
void RunWhileDispatching(const std::function<void()>& work);
