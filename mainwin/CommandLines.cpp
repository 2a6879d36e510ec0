#include "CommandLines.h"

using namespace vcl;

const wchar_t* const kLogFolder = L"doLog";

String StepLogPath(int log) { return String(kLogFolder) + L"\\" + Utf8ToString(velmora::StepLogName(log)); }

String InstallCommandLine(const velmora::Step& step) {
  String line = L"cmd.exe /c \"iu.exe";
  for (const std::string& arg : step.args) line += L" " + Utf8ToString(arg);
  if (step.log != velmora::kNoLog) line += L" > " + StepLogPath(step.log);
  return line + L"\"";
}
