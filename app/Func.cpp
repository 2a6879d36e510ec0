// The installer's entry point: restricts where DLLs come from, builds the text table, creates
// the one window and runs the message loop. Every failure that escapes is shown in the
// application's error box; the process always ends with 0.
#include <windows.h>

#include "LangText.h"
#include "MainWin.h"

using namespace vcl;

namespace {

// DLLs loaded from now on come from the system folder only, never from the folder the
// installer was downloaded to. Windows 7 without its 2011 loader update lacks the call; the
// installer then relies on importing nothing but DLLs Windows always takes from the system.
void RestrictDllSearchToSystem() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  auto set = reinterpret_cast<SetDirectories>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  RestrictDllSearchToSystem();
  try {
    CreateLangText();
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(mainForm);
    Application->Run();
  } catch (...) {
    Application->HandleException();
  }
  // The window goes while the application object it reports to is whole.
  delete mainForm;
  mainForm = nullptr;
  return 0;
}
