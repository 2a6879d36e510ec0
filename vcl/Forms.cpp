/*
 * Builds a form from a UTF-8 form definition stored as an RCDATA resource. Properties go to the
 * form first, then its window is created, then child controls are made, parented and created
 * depth-first, and stacking order is applied last. Event properties are only recorded as bindings;
 * a later Bind call resolves them against the form class's published methods. The single
 * application object tracks the main form, runs the message loop with dialog-style keyboard
 * navigation, and shows exceptions in error boxes owned by the visible main form.
 */
#include "Forms.h"

#include <commctrl.h>

#include <memory>

#include "SysUtils.h"

namespace vcl {
namespace {

const wchar_t kFormClass[] = L"VelmoraForm";

// Identifier-to-flag tables that SetProperty uses for Position and BorderStyle.
const TNamedValue<bool> kCentredByPosition[] = {{L"poDesktopCenter", true}, {L"poDesigned", false}};
const TNamedValue<bool> kResizableByBorderStyle[] = {{L"bsSingle", false}, {L"bsSizeable", true}};

// Per-monitor DPI functions exist from Windows 10 1607 on; older systems have one DPI.
int WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // The function pointer is looked up once per process. Without it, the screen's horizontal DPI is
  // returned for every window.
  static auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi) return static_cast<int>(getDpi(hwnd));
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi;
}

void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi) {
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  // Looked up once per process, as above. The fallback AdjustWindowRectEx takes no DPI argument.
  static auto adjust = reinterpret_cast<AdjustFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust)
    adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi));
  else
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

// The bytes are decoded while the stream still points at them; invalid UTF-8 raises Exception.
String LoadDefinition(const wchar_t* name) {
  TResourceStream definition(GetModuleHandleW(nullptr), name, RT_RCDATA);
  return Utf8ToString(static_cast<const char*>(definition.Memory()), definition.Size());
}

// Only these seven class names can appear in a definition. Any other name gives null, which
// LoadChildren reports with the definition's line.
std::unique_ptr<TControl> NewControl(const String& cls, TComponent* owner) {
  if (cls == L"TLabel") return std::make_unique<TLabel>(owner);
  if (cls == L"TButton") return std::make_unique<TButton>(owner);
  if (cls == L"TBitBtn") return std::make_unique<TBitBtn>(owner);
  if (cls == L"TEdit") return std::make_unique<TEdit>(owner);
  if (cls == L"TGroupBox") return std::make_unique<TGroupBox>(owner);
  if (cls == L"TRadioGroup") return std::make_unique<TRadioGroup>(owner);
  if (cls == L"TProgressBar") return std::make_unique<TProgressBar>(owner);
  return nullptr;
}

bool IsEventName(const String& name, const TPropertyValue& value) {
  // An event is a property named "On" plus at least one more character, whose value is an
  // identifier. OnClick = ButtonClick becomes a binding, while a property named just On, or
  // OnClick with a non-identifier value, goes to SetProperty.
  return name.size() > 2 && name.compare(0, 2, L"On") == 0 && value.kind == TPropertyValue::Kind::Ident;
}

}  // namespace

// ---- TForm

TForm::TForm(TComponent* owner, const wchar_t* definitionResource) : TWinControl(owner) {
  // A destructor does not run for a constructor that throws, so a window already created is
  // destroyed here before rethrowing.
  try {
    Load(ReadFormDefinition(LoadDefinition(definitionResource)));
  } catch (...) {
    if (Handle()) DestroyWindow(Handle());
    throw;
  }
}

TForm::~TForm() {
  if (Handle()) DestroyWindow(Handle());
  if (hicon_) DestroyIcon(hicon_);
  // Clears the application's main-form pointer when it is this form, so BoxOwner and Close stop
  // using it.
  Application->FormDestroyed(this);
}

// The order matters. CreateHandle reads the size, colour, icon and border style that
// ApplyProperties stores. Children need the form's handle as parent. Stacking can only be applied
// once every control exists.
void TForm::Load(const TComponentDef& def) {
  SetName(def.name);
  ApplyProperties(*this, def);
  CreateHandle();
  LoadChildren(*this, def.children);
  ApplyStackingAll(*this);
}

void TForm::ApplyProperties(TControl& control, const TComponentDef& def) {
  for (const auto& [name, value] : def.properties) {
    if (IsEventName(name, value))
      bindings_.push_back({&control, name, value.text, value.line});
    else
      control.SetProperty(name, value);
  }
}

void TForm::LoadChildren(TWinControl& parent, const std::vector<TComponentDef>& defs) {
  for (const TComponentDef& def : defs) {
    // Every control is owned by the form, not by its container. FindComponent on the form
    // therefore finds controls at any depth, and the form's destructor deletes them all.
    std::unique_ptr<TControl> made = NewControl(def.className, this);
    if (!made) FormDefinitionError(def.line, L"unknown control class " + def.className);
    // Because ownership has already passed to the form, a later exception in this loop still
    // leaves the control to be deleted with the form.
    TControl* control = made.release();  // owned by the form from here on
    control->SetName(def.name);
    control->SetParent(&parent);
    ApplyProperties(*control, def);
    // Properties are applied before the handle is created so that creation sees them. A
    // non-container with children is reported only after its handle exists.
    control->CreateHandle();
    if (auto* container = dynamic_cast<TWinControl*>(control))
      LoadChildren(*container, def.children);
    else if (!def.children.empty())
      FormDefinitionError(def.line, def.name + L" cannot hold controls");
  }
}

void TForm::ApplyStackingAll(TWinControl& container) {
  // Applies stacking to this container, then recurses into each nested container so every level is
  // handled.
  container.ApplyStacking();
  for (TControl* c : container.Controls())
    if (auto* inner = dynamic_cast<TWinControl*>(c)) ApplyStackingAll(*inner);
}

void TForm::SetProperty(const String& name, const TPropertyValue& value) {
  if (name == L"ClientWidth")
    clientWidth_ = PropertyInt(name, value);
  else if (name == L"ClientHeight")
    clientHeight_ = PropertyInt(name, value);
  else if (name == L"Constraints.MaxWidth")
    maxWidth_ = PropertyInt(name, value);
  else if (name == L"Constraints.MaxHeight")
    maxHeight_ = PropertyInt(name, value);
  else if (name == L"Color")
    color_ = PropertyColor(name, value);
  else if (name == L"Icon")
    icon_ = PropertyText(name, value);
  else if (name == L"Position")
    centred_ = PropertyNamed(name, value, kCentredByPosition);
  else if (name == L"BorderStyle")
    resizable_ = PropertyNamed(name, value, kResizableByBorderStyle);
  else
    TWinControl::SetProperty(name, value);
}

bool TForm::SetEvent(const String& name, const TEventHandler& handler) {
  // OnCreate is matched first and any other name goes to the base class; false tells Bind the form
  // has no such event.
  return AssignEvent(OnCreate, L"OnCreate", name, handler) || TWinControl::SetEvent(name, handler);
}

// Scales the client size with ScaleToDpi, grows it by the frame that the window's current styles
// give at dpi_, then caps each side at its scaled constraint when that constraint is above zero.
SIZE TForm::ScaledOuterSize(int width, int height) const {
  RECT r{0, 0, ScaleToDpi(width, dpi_), ScaleToDpi(height, dpi_)};
  AdjustForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), dpi_);
  SIZE size{r.right - r.left, r.bottom - r.top};
  if (maxWidth_ > 0) size.cx = std::min<LONG>(size.cx, ScaleToDpi(maxWidth_, dpi_));
  if (maxHeight_ > 0) size.cy = std::min<LONG>(size.cy, ScaleToDpi(maxHeight_, dpi_));
  return size;
}

HWND TForm::CreateWindowHandle(HWND, const RECT&) {
  // Only the low byte of color_ is passed as the system-colour index for the class brush.
  RegisterOwnClass(kFormClass, GetSysColorBrush(static_cast<int>(color_ & 0xFF)));
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN |
                (resizable_ ? WS_THICKFRAME : 0);
  DWORD exStyle = WS_EX_CONTROLPARENT | (Application->MainFormOnTaskBar ? WS_EX_APPWINDOW : 0);
  // Created at the default position and size; the real size is set below, once the window's DPI is
  // known.
  HWND hwnd = CreateOwnControl(kFormClass, style, exStyle, nullptr,
                               RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT});
  if (!hwnd) return nullptr;
  // The DPI must be read from the created window, because with per-monitor DPI it depends on the
  // monitor the window landed on.
  dpi_ = WindowDpi(hwnd);
  SIZE size = ScaledOuterSize(clientWidth_, clientHeight_);
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!icon_.empty()) {
    // Loads the executable's icon resource of that name at its default size, sets it as both large
    // and small icon, and keeps it in hicon_ for the destructor to free.
    hicon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), icon_.c_str(), IMAGE_ICON, 0, 0, 0));
    if (!hicon_) RaiseLastOSError(L"Cannot load the icon " + icon_);
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hicon_));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hicon_));
  }
  return hwnd;
}

void TForm::Show() {
  // Centres only while the form is hidden, so showing a visible form again keeps the position the
  // user chose. The centre is taken from the primary screen's metrics.
  if (centred_ && !IsWindowVisible(Handle())) {
    RECT r;
    GetWindowRect(Handle(), &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // A 1920x1080 screen and a 600x400 window give a top-left corner of 660,340.
    SetWindowPos(Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(Handle(), SW_SHOWNORMAL);
  UpdateWindow(Handle());
}

void TForm::Close() {
  // A closed main form is gone for the user at once, even while a handler finishes its work.
  ShowWindow(Handle(), SW_HIDE);
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::DoCreate() {
  try {
    // Any exception from the handler is shown through HandleException instead of propagating out
    // of CreateForm.
    if (OnCreate) OnCreate(this);
  } catch (...) {
    Application->HandleException();
  }
}

void TForm::ApplyDpi(int dpi) {
  // dpi_ is stored before the controls rescale, because ScaledOuterSize and WM_GETMINMAXINFO read
  // it; only the form's direct controls are called here.
  dpi_ = dpi;
  for (TControl* c : Controls()) c->UpdateScale();
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  // When RouteChildMessage handles the message, its result is returned and the form's own handling
  // is skipped.
  if (RouteChildMessage(msg, wp, lp, result)) return result;
  switch (msg) {
    // Closing only hides the window, and ends the loop when this is the main form; the window and
    // the object stay alive.
    case WM_CLOSE: Close(); return 0;
    // As a dialog does: the control that had the focus when the form was deactivated gets it back
    // when the form is activated again (Win32 itself would give it to the form), and the first
    // control in tab order gets it the first time.
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Only a focus inside this form is remembered.
        if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
      }
      return TWinControl::WndProc(msg, wp, lp);
    case WM_SETFOCUS: {
      // IsChild is checked again because the remembered control may have been destroyed since.
      HWND target =
          lastFocus_ && IsChild(Handle(), lastFocus_) ? lastFocus_ : GetNextDlgTabItem(Handle(), nullptr, FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // Setting both the tracking and the maximized size caps dragging and maximizing alike.
      if (maxWidth_ > 0) info->ptMaxTrackSize.x = info->ptMaxSize.x = ScaleToDpi(maxWidth_, dpi_);
      if (maxHeight_ > 0) info->ptMaxTrackSize.y = info->ptMaxSize.y = ScaleToDpi(maxHeight_, dpi_);
      return 0;
    }
    case WM_DPICHANGED: {
      // The low word of wParam carries the new DPI. The window takes the system's suggested
      // position but the size recomputed from its own client size and constraints.
      ApplyDpi(LOWORD(wp));
      SIZE size = ScaledOuterSize(clientWidth_, clientHeight_);
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default: return TWinControl::WndProc(msg, wp, lp);
  }
}

// ---- TApplication

namespace {

String ModuleTitle() {
  wchar_t path[MAX_PATH];
  // GetModuleFileNameW cuts a longer path off at MAX_PATH and returns that count.
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  String title(path, n);
  size_t slash = title.find_last_of(L"\\/");
  // For C:\Apps\setup.exe the title becomes setup. Stripping the folder first keeps a dot in a
  // folder name from being taken as the extension.
  if (slash != String::npos) title.erase(0, slash + 1);
  size_t dot = title.find_last_of(L'.');
  if (dot != String::npos) title.erase(dot);
  return title;
}

// Being a static object, it computes its title during static initialization, and Application is
// valid before main runs.
TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr), title_(ModuleTitle()) {}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
}

void TApplication::FormDestroyed(TForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Terminate() { PostQuitMessage(0); }

bool TApplication::ProcessMessage(MSG& msg) {
  // WM_QUIT sets terminated_ and returns false, which stops both Run and ProcessMessages.
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return false;
  }
  // Keyboard navigation (Tab, arrows in radio groups) is the dialog manager's.
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  // Only messages for windows whose top-level ancestor is a TForm go to the dialog manager; when
  // IsDialogMessageW handles one, it is not translated or dispatched again.
  if (root && dynamic_cast<TForm*>(TControl::FromHandle(root)) && IsDialogMessageW(root, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void TApplication::Run() {
  if (mainForm_) mainForm_->Show();
  while (!terminated_) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // -1 is GetMessageW's error result; the loop ends without setting terminated_. A return of 0
    // means WM_QUIT was retrieved.
    if (got == -1) break;
    if (got == 0) msg.message = WM_QUIT;
    ProcessMessage(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (!ProcessMessage(msg)) break;
}

HWND TApplication::BoxOwner() const {
  return mainForm_ && IsWindowVisible(mainForm_->Handle()) ? mainForm_->Handle() : nullptr;
}

String ErrorBoxText(String message) {
  // The standard error box ends a message with a full stop.
  const wchar_t last = message.empty() ? L'\0' : message.back();
  // "Failed" and "file 3" get a full stop; "Done.", "Why?", "Stop!" and "" stay as they are. "(x)"
  // also stays, because ')' sorts before '.'.
  if (last > L'.' && last != L'?' && last != L'!' && last != L'\u2026') message += L'.';
  return message;
}

void TApplication::ShowException(const Exception& e) {
  MessageBoxW(BoxOwner(), ErrorBoxText(e.Message()).c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
  try {
    // Rethrowing the current exception identifies its type. Anything not derived from Exception is
    // shown with an empty message.
    throw;
  } catch (const Exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception(L""));
  }
}

void ShowMessage(const String& text) {
  MessageBoxW(Application->BoxOwner(), text.c_str(), Application->Title().c_str(), MB_OK);
}

}  // namespace vcl
