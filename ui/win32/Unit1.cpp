// TForm1 on Win32: the window procedure, the messages to Form1Behaviour, and its calls to
// the controls.
#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ui/form/PortAdvice.h"
#include "ui/win32/ControlIds.h"
#include "serial/WideText.h"

namespace {

std::runtime_error SystemFailure(const char* what) {
  return std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                            ")");
}

HINSTANCE ThisModule() { return GetModuleHandleW(nullptr); }

// The user's keys and clicks, on the controls and on the frame alike.
struct MessageRange {
  UINT first, last;
};
constexpr MessageRange UserInputMessages[] = {
    {WM_KEYFIRST, WM_KEYLAST},
    {WM_MOUSEFIRST, WM_MOUSELAST},
    {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
};
// Bounds each pass, so that a flood of input or a paint that never validates cannot keep a
// transfer from its next frame.
constexpr int MessagesPerPass = 256;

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

TForm1::TForm1() : Form1Behaviour(static_cast<Form1Toolkit&>(*this)) {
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
  // Explorer, or any program that drops files, sends them as WM_DROPFILES.
  DragAcceptFiles(form_, TRUE);
  CreatePortTooltips();
  if (!SetWindowSubclass(Control("Edit4"), &TForm1::Edit4Proc, 0,
                         reinterpret_cast<DWORD_PTR>(this))) {
    throw SystemFailure("SetWindowSubclass (Edit4)");
  }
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
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == Timer1Id) Timer1Timer();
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
  // A running handler sees Closing() at its next event pass and returns; the window goes
  // when it has (CloseWindow), so that nothing it still touches disappears under it.
  if (CloseAsked()) DestroyWindow(form_);
}

void TForm1::CloseWindow() {
  if (IsWindow(form_)) DestroyWindow(form_);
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

std::string TForm1::ControlText(const char* name) const {
  const HWND edit = Control(name);
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(edit, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return Narrow(text);
}

void TForm1::SetControlText(const char* name, const std::string& text) {
  SetWindowTextW(Control(name), Widen(text).c_str());
}

void TForm1::EnableControl(const char* name, bool enabled) {
  // The group box is no parent of its items here: they go with it by hand.
  const BOOL enable = enabled ? TRUE : FALSE;
  EnableWindow(Control(name), enable);
  if (std::string_view(name) == "RadioGroup1") {
    for (HWND item : items_) EnableWindow(item, enable);
  }
}

void TForm1::SetBarRange(int maximum, int position) {
  const HWND bar = Control("ProgressBar1");
  SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TForm1::HoldBarPosition(int /*position*/) {
  // A progress control may paint at PBM_SETPOS already, and a paint holds up the line: the
  // control gets the position only in PaintBar.
}

void TForm1::PaintBar(int position) {
  // During a transfer the paints are fetched only every so often (KeepAliveIgnoringInput),
  // and a control that only invalidated itself would lag behind the blocks: painted now.
  const HWND bar = Control("ProgressBar1");
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  // A paint that fails is made up by the next one, or by the message loop afterwards.
  static_cast<void>(UpdateWindow(bar));
}

void TForm1::RestartTimer1(int intervalMs) {
  KillTimer(form_, Timer1Id);
  // USER_TIMER_MINIMUM is what the system makes of anything shorter.
  if (SetTimer(form_, Timer1Id, static_cast<UINT>(std::max(intervalMs, 0)), nullptr) == 0) {
    throw SystemFailure("SetTimer (Timer1)");
  }
}

bool TForm1::ProcessEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Put back for the event loop, which ends the program once the handler returns.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    Dispatch(message);
  }
  return true;
}

void TForm1::KeepAliveIgnoringInput() {
  // Fetching messages is what tells the system the window is alive: the input is fetched
  // and dropped, the paints are done, messages sent from other threads are served by the
  // peek itself. Timers, posted commands and WM_QUIT stay queued for afterwards.
  DiscardIgnoredInput();
  MSG message;
  for (int i = 0;
       i < MessagesPerPass && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
    DispatchMessageW(&message);
  }
}

void TForm1::DiscardIgnoredInput() {
  MSG message;
  for (const MessageRange& range : UserInputMessages) {
    for (int i = 0;
         i < MessagesPerPass && PeekMessageW(&message, nullptr, range.first, range.last, PM_REMOVE);
         ++i) {
    }
  }
}

void TForm1::ShowErrorMessage(const std::string& title, const std::string& text) {
  ShowMessage(form_, MB_ICONERROR, title, text);
}

std::optional<AccessCodeAnswer> TForm1::RunAccessCodeBox(AccessCodeBox& box) {
  return RunAccessCodeDialog(form_, box);
}

void TForm1::CreatePortTooltips() {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, form_, nullptr, ThisModule(), nullptr);
  if (tooltip_ == nullptr) throw SystemFailure("CreateWindowExW (port tooltips)");
  // Long adapter names wrap instead of running off the screen.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, MulDiv(320, static_cast<int>(dpi_), DesignDpi));
  for (HWND item : items_) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form_;
    tool.uId = reinterpret_cast<UINT_PTR>(item);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    if (SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) {
      throw SystemFailure("TTM_ADDTOOL (port tooltips)");
    }
  }
}

LRESULT TForm1::OnNotify(NMHDR& header) {
  if (header.hwndFrom != tooltip_ || header.code != TTN_GETDISPINFOW) return 0;
  // Asked when shown: an adapter can come and go while the program runs.
  auto& info = reinterpret_cast<NMTTDISPINFOW&>(header);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (reinterpret_cast<UINT_PTR>(items_[i]) != info.hdr.idFrom) continue;
    tooltipText_ = Widen(PortTooltip(static_cast<ComPort>(i + 1), ListPorts()));
    info.lpszText = tooltipText_.data();
  }
  return 0;
}

void TForm1::OnDropFiles(HDROP drop) {
  // What Explorer drops is files by their local paths, to be copied or linked, never moved.
  DragContents drag;
  drag.copyOrLink = true;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT got = length == 0 ? 0 : DragQueryFileW(drop, i, path.data(), length + 1);
    // A name the system cannot give counts as no local file: the drop is refused.
    drag.urls.push_back(got == 0 ? std::optional<std::string>()
                                 : std::optional<std::string>(Narrow(path.substr(0, got))));
  }
  DragFinish(drop);
  static_cast<void>(FileDropped(drag));
}

std::optional<std::string> TForm1::ChooseFirmwareFile() {
  if (!OpenDialog1.Execute(form_)) return std::nullopt;
  return Narrow(OpenDialog1.FileName());
}
