/*
 * Builds the installer's main form the way the installer does and reads back what its windows
 * show. The text table is built during static initialisation, before any fixture exists.
 * FormFixture swaps the address source for fixed entries before creating the form, so the form's
 * creation handler sees them.
 */
#include "WindowTestSupport.h"

#include "LangText.h"

using namespace vcl;

namespace {}  // namespace

// The installer's entry point builds the text table first; the tests' start-up does the same.
const bool textsBuilt = (CreateLangText(), true);

void UseFakeAddresses(const Entries& entries) {
  // The lambda captures the entries by value, so the list stays valid after the caller's argument
  // is gone.
  SetLocalAddressSource([entries] { return entries; });
}

FormFixture::FormFixture(const Entries& addresses) {
  // Must come before CreateForm: the creation event reads the address source.
  UseFakeAddresses(addresses);
  Application->Initialize();
  Application->CreateForm(form_);
}

FormFixture::~FormFixture() { delete form_; }

std::wstring WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One extra slot for the terminator GetWindowTextW writes; the resize then keeps only the
  // characters it actually copied.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

HWND FindVisibleWindow(DWORD pid, const wchar_t* cls, const wchar_t* caption) {
  struct Search {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* caption;
    HWND found;
  } search{pid, cls, caption, nullptr};
  // The callback returns FALSE at the first match to stop enumerating; found stays null when no
  // window matches.
  EnumWindows(
      [](HWND hwnd, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner != s.pid || !IsWindowVisible(hwnd) || (s.cls && wcscmp(name, s.cls) != 0) ||
            (s.caption && WindowText(hwnd) != s.caption))
          return TRUE;
        s.found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

RECT BoundsInParent(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
