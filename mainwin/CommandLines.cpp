#include "CommandLines.h"

using namespace vcl;

const wchar_t* const kLogFolder = L"doLog";

String StepLogPath(int log) { return String(kLogFolder) + L"\\" + Utf8ToString(velmora::StepLogName(log)); }

// /d: no AutoRun command of the user's runs first (a common one, "cd /d %USERPROFILE%", would
// take every step away from iu.exe and doLog). ".\": cmd.exe runs the staged iu.exe from the
// current folder even where NoDefaultCurrentDirectoryInExePath sends it to PATH only.
String InstallCommandLine(const velmora::Step& step) {
  String line = L"cmd.exe /d /c \".\\iu.exe";
  for (const std::string& arg : step.args) line += L" " + Utf8ToString(arg);
  if (step.log != velmora::kNoLog) line += L" > " + StepLogPath(step.log);
  return line + L"\"";
}
