// The installation's steps as cmd.exe command lines, run in the current directory.
#pragma once

#include "Plan.h"
#include "System.h"

// The folder of the step logs, written by the command interpreter's redirections.
extern const wchar_t* const kLogFolder;

// "doLog\stepN.txt": where the step log lands.
vcl::String StepLogPath(int log);

// "cmd.exe /d /c \".\\iu.exe ARGS > doLog\\stepN.txt\"", without the redirection for a step that
// keeps no log.
vcl::String InstallCommandLine(const velmora::Step& step);
