#include "Staging.h"

#include <windows.h>

#include "Classes.h"
#include "SysUtils.h"

using namespace vcl;

void ExtractResource(const String& fileName, const String& resourceName) {
  TResourceStream stream(GetModuleHandleW(nullptr), resourceName, MAKEINTRESOURCEW(10));
  stream.SaveToFile(fileName);
}

void DeleteIfExists(const String& fileName) {
  // A payload that stays behind (read-only, still running) harms nothing: the result is not used.
  if (FileExists(fileName)) DeleteFile(fileName);
}
