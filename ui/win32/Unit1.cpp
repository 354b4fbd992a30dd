// TForm1 on Win32: the window procedure, the port pick, the file pick, and the window's side
// of the device operations.
#include "ui/win32/Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "device/PortPick.h"
#include "ui/win32/ControlIds.h"
#include "serial/WideText.h"

namespace {

constexpr std::chrono::milliseconds BarPaintInterval{100};

std::runtime_error SystemFailure(const char* what) {
  return std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                            ")");
}

HINSTANCE ThisModule() { return GetModuleHandleW(nullptr); }

}  // namespace

void TForm1::RegisterFormClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    type.lpfnWndProc = &TForm1::FormProc;
    type.hInstance = ThisModule();
    type.hIcon = LoadIconW(ThisModule(), L"MAINICON");
    type.hIconSm = static_cast<HICON>(LoadImageW(ThisModule(), L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = Form1ClassName;
    return RegisterClassExW(&type);
  }();
  if (atom == 0) throw SystemFailure("RegisterClassExW");
}

TForm1::TForm1() {
  RegisterFormClass();
  // The outer size as designed, at the system's DPI until the window knows its own.
  const HDC screen = GetDC(nullptr);
  const int systemDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : DesignDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  form_ = CreateWindowExW(
      WS_EX_CONTROLPARENT, Form1ClassName, Widen(WindowCaption).c_str(), WS_OVERLAPPEDWINDOW,
      WindowLeft, WindowTop, MulDiv(WindowOuterWidth, systemDpi, DesignDpi),
      MulDiv(WindowOuterHeight, systemDpi, DesignDpi), nullptr, nullptr, ThisModule(), nullptr);
  if (form_ == nullptr) throw SystemFailure("CreateWindowExW (Form1)");
  // From here on the window's messages reach this object; before, the defaults handle them.
  SetWindowLongPtrW(form_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  CreateControls();
  if (!SetWindowSubclass(Control("Edit4"), &TForm1::Edit4Proc, 0,
                         reinterpret_cast<DWORD_PTR>(this))) {
    throw SystemFailure("SetWindowSubclass (Edit4)");
  }
  // Last: the operations register their timer handler with the finished window.
  ops_ = std::make_unique<DeviceOps>(*this);
}

TForm1::~TForm1() {
  // The ports stay as they are: the system releases them with the process.
  if (form_ != nullptr && IsWindow(form_)) {
    SetWindowLongPtrW(form_, GWLP_USERDATA, 0);
    DestroyWindow(form_);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

void TForm1::Show(int how) {
  ShowWindow(form_, how);
  UpdateWindow(form_);
}

void TForm1::Dispatch(MSG& message) {
  if (form_ != nullptr && IsDialogMessageW(form_, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == Timer1Id && timer1Handler_) timer1Handler_();
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the window and comes back to where it was.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(form_, focus)) lastFocus_ = focus;
      } else {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      KillTimer(form_, Timer1Id);
      finished_ = true;
      PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(form_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return DefWindowProcW(form_, message, wParam, lParam);
  }
}

void TForm1::OnCommand(int id, int notification) {
  if (notification != BN_CLICKED) return;
  if (id >= FirstPortItemId && id < FirstPortItemId + static_cast<int>(ComPortCount)) {
    RadioGroup1Click(id - FirstPortItemId);
    return;
  }
  const auto rows = Form1Controls();
  const int row = id - FirstControlId;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;  // IDOK, IDCANCEL: nothing
  const std::string name = rows[static_cast<std::size_t>(row)].name;
  if (name == "Button1") Button1Click();
  if (name == "Button2") Button2Click();
  if (name == "Button3") Button3Click();
  if (name == "Button4") Button4Click();
}

void TForm1::RestoreFocus() {
  HWND focus = lastFocus_;
  if (focus == nullptr || !IsWindow(focus) || !IsWindowEnabled(focus)) {
    focus = GetNextDlgTabItem(form_, nullptr, FALSE);
  }
  if (focus != nullptr) SetFocus(focus);
}

void TForm1::OnClose() {
  // A running handler sees this at its next event pass and returns; the window goes when
  // it has, so that nothing it still touches disappears under it.
  closing_ = true;
  if (handlerDepth_ == 0) DestroyWindow(form_);
}

void TForm1::RunOperation(const std::function<void()>& operation) {
  ++handlerDepth_;
  try {
    operation();
    ShowBar();
  } catch (const std::exception& error) {
    ShowBar();
    // Once the user has closed the window the program is on its way out; no box then.
    if (!closing_) ShowErrorBox(form_, error);
  }
  --handlerDepth_;
  if (handlerDepth_ == 0 && closing_ && IsWindow(form_)) DestroyWindow(form_);
}

void TForm1::RadioGroup1Click(int index) {
  RunOperation([&] {
    const PortPick pick = PickPort(selectedPort_, index);
    if (pick.outcome == PortPick::Outcome::AlreadyOpen) return;
    if (pick.outcome == PortPick::Outcome::Opened) {
      selectedPort_ = pick.selectedPort;
      EnableCommandButtons(!locked_);
    } else {
      ShowMessage(form_, MB_ICONERROR, PortBoxTitle, pick.message);
      ClearPortSelection();
      selectedPort_ = -1;
      EnableCommandButtons(false);
    }
    ProcessMessages();
  });
}

void TForm1::Button1Click() {
  RunOperation([this] { ops_->Button1Click(); });
}

void TForm1::Button2Click() {
  RunOperation([this] {
    if (OpenDialog1.Execute(form_)) {
      SetWindowTextW(Control("Edit2"), OpenDialog1.FileName().c_str());
    }
  });
}

void TForm1::Button3Click() {
  RunOperation([this] { ops_->Button3Click(); });
}

void TForm1::Button4Click() {
  RunOperation([this] { ops_->Button4Click(); });
}

void TForm1::Edit4KeyPress(int key) {
  RunOperation([this, key] { ops_->Edit4KeyPress(key); });
}

LRESULT CALLBACK TForm1::Edit4Proc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR /*id*/, DWORD_PTR self) {
  auto* form = reinterpret_cast<TForm1*>(self);
  if (message == WM_GETDLGCODE && lParam != 0) {
    // Enter belongs to the field, not to the dialog keyboard's default button.
    const auto* pending = reinterpret_cast<const MSG*>(lParam);
    if ((pending->message == WM_KEYDOWN || pending->message == WM_CHAR) &&
        pending->wParam == VK_RETURN) {
      return DefSubclassProc(edit, message, wParam, lParam) | DLGC_WANTALLKEYS;
    }
  }
  if (message == WM_CHAR) {
    form->Edit4KeyPress(static_cast<int>(wParam));
    // A single-line field would beep at Enter; it inserts nothing for it anyway.
    if (wParam == static_cast<WPARAM>(EnterKey)) return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, &TForm1::Edit4Proc, 0);
  return DefSubclassProc(edit, message, wParam, lParam);
}

void TForm1::ClearPortSelection() {
  for (HWND item : items_) SendMessageW(item, BM_SETCHECK, BST_UNCHECKED, 0);
}

void TForm1::EnableCommandButtons(bool enabled) {
  for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
    EnableWindow(Control(name), enabled ? TRUE : FALSE);
  }
}

HWND TForm1::FieldEdit(Field field) const {
  switch (field) {
    case Field::Edit1:
      return Control("Edit1");
    case Field::Edit2:
      return Control("Edit2");
    case Field::Edit3:
      return Control("Edit3");
    case Field::Edit4:
      return Control("Edit4");
  }
  return Control("Edit3");
}

std::string TForm1::Text(Field field) const {
  const HWND edit = FieldEdit(field);
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(edit, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return Narrow(text);
}

void TForm1::SetText(Field field, const std::string& text) {
  SetWindowTextW(FieldEdit(field), Widen(text).c_str());
}

void TForm1::SetProgressMaximum(int maximum) {
  // A new range keeps the position, cut to the range.
  const HWND bar = Control("ProgressBar1");
  progressMaximum_ = std::max(maximum, 0);
  barPosition_ = std::clamp(barPosition_, 0, progressMaximum_);
  SendMessageW(bar, PBM_SETRANGE32, 0, progressMaximum_);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(barPosition_), 0);
  barShown_ = barPosition_;
}

void TForm1::SetProgressPosition(int position) {
  // Told between a block's ACK and the next frame, where a paint holds up the line (a
  // progress control may paint at PBM_SETPOS already): the control gets the position in
  // FrameSent, or when the operation ends. Back at 0 the transfer is over.
  barPosition_ = std::clamp(position, 0, progressMaximum_);
  if (barPosition_ == 0) ShowBar();
}

void TForm1::FrameSent() {
  // No messages are pumped during a transfer, and a control that only invalidates itself
  // would show nothing until its end: the bar is painted here, while the line carries the
  // frame, at most every BarPaintInterval, and once it is full.
  if (barShown_ == barPosition_) return;
  if (barPosition_ != progressMaximum_ &&
      std::chrono::steady_clock::now() - barPainted_ < BarPaintInterval) {
    return;
  }
  ShowBar();
}

void TForm1::ShowBar() {
  // Every operation ends here: a bar that shows its position already is left alone.
  if (barShown_ == barPosition_) return;
  const HWND bar = Control("ProgressBar1");
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(barPosition_), 0);
  barShown_ = barPosition_;
  // A paint that fails is made up by the next one, or by the message loop afterwards.
  static_cast<void>(UpdateWindow(bar));
  barPainted_ = std::chrono::steady_clock::now();
}

void TForm1::StartTimer1(int intervalMs) {
  KillTimer(form_, Timer1Id);
  // USER_TIMER_MINIMUM is what the system makes of anything shorter.
  if (SetTimer(form_, Timer1Id, static_cast<UINT>(std::max(intervalMs, 0)), nullptr) == 0) {
    throw SystemFailure("SetTimer (Timer1)");
  }
}

void TForm1::SetTimer1Handler(std::function<void()> handler) {
  timer1Handler_ = std::move(handler);
}

void TForm1::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Put back for the event loop, which ends the program once the handler returns.
      PostQuitMessage(static_cast<int>(message.wParam));
      closing_ = true;
      return;
    }
    Dispatch(message);
  }
}

void TForm1::LockControls(bool locked) {
  locked_ = locked;
  const BOOL enabled = locked ? FALSE : TRUE;
  EnableWindow(Control("RadioGroup1"), enabled);
  for (HWND item : items_) EnableWindow(item, enabled);
  EnableWindow(Control("Edit2"), enabled);
  EnableWindow(Control("Edit4"), enabled);
  EnableCommandButtons(!locked && selectedPort_ >= 0);
}
