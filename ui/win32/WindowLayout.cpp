// Form1's controls, placed as the form designer placed them: absolute positions at 96 DPI,
// relative to the client area, scaled to the window's DPI. Nothing moves them on resize.
//
// Every control is a direct child of the form, so that the dialog keyboard walks them all
// and their notifications reach the form; a control inside a group box is placed by the
// group's offset. They are made in keyboard order, each one below the ones before it: the
// system's Tab order is that order.
#include <windows.h>

#include <commctrl.h>

#include <stdexcept>

#include "ui/win32/ControlIds.h"
#include "ui/win32/Unit1.h"
#include "serial/WideText.h"

namespace {

// RadioGroup1's items inside its frame, at 96 DPI: one column below the caption.
constexpr int ItemsLeft = 8;
constexpr int ItemsTop = 16;
constexpr int ItemsBottomMargin = 6;
constexpr int ItemsRightMargin = 4;

// The window's DPI: the per-monitor value where the system has it, else the screen's.
UINT WindowDpi(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
                                   GetProcAddress(user32, "GetDpiForWindow")))
                             : nullptr;
  }();
  if (dpiForWindow != nullptr) {
    if (const UINT dpi = dpiForWindow(window); dpi != 0) return dpi;
  }
  const HDC screen = GetDC(window);
  if (screen == nullptr) return DesignDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(window, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

int Scale(int designed, UINT dpi) { return MulDiv(designed, static_cast<int>(dpi), DesignDpi); }

// Where a control goes in the form's client area, at 96 DPI.
ControlPlace FormPlace(const ControlDesign& design) {
  ControlPlace place = design.place;
  if (std::string_view(design.parent) != "Form1") {
    const ControlDesign* parent = FindControl(design.parent);
    if (parent != nullptr) {
      place.left += parent->place.left;
      place.top += parent->place.top;
    }
  }
  return place;
}

ControlPlace ItemPlace(const ControlPlace& group, int index) {
  const int top = group.top + ItemsTop;
  const int bottom = group.top + group.height - ItemsBottomMargin;
  const int count = static_cast<int>(ComPortCount);
  const int itemTop = top + (bottom - top) * index / count;
  const int itemBottom = top + (bottom - top) * (index + 1) / count;
  return {group.left + ItemsLeft, itemTop, group.width - ItemsLeft - ItemsRightMargin,
          itemBottom - itemTop};
}

struct WindowType {
  const wchar_t* className;
  DWORD style;
  DWORD extendedStyle;
};

WindowType TypeOf(const ControlDesign& design) {
  switch (design.kind) {
    case ControlKind::RadioGroup:
    case ControlKind::GroupBox:
      return {L"BUTTON", BS_GROUPBOX | WS_GROUP, 0};
    case ControlKind::Button:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0};
    case ControlKind::Edit:
      return {L"EDIT",
              static_cast<DWORD>(ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP |
                                 (design.readOnly ? ES_READONLY : 0)),
              WS_EX_CLIENTEDGE};
    case ControlKind::ProgressBar:
      return {PROGRESS_CLASSW, PBS_SMOOTH | WS_GROUP, 0};
  }
  return {L"STATIC", 0, 0};
}

}  // namespace

HWND TForm1::Control(const char* name) const {
  const auto rows = Form1Controls();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (std::string_view(rows[row].name) == name) return controls_[row];
  }
  return nullptr;
}

void TForm1::CreateControls() {
  const auto rows = Form1Controls();
  const auto make = [this](const wchar_t* className, const std::wstring& caption, DWORD style,
                           DWORD extendedStyle, int id) {
    const HWND control = CreateWindowExW(
        extendedStyle, className, caption.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, form_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
      throw std::runtime_error("CreateWindowExW (control " + std::to_string(id) +
                               ") failed (error " + std::to_string(GetLastError()) + ")");
    }
    SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return control;
  };

  for (const ControlDesign* design : Form1TabOrder()) {
    const auto row = static_cast<std::size_t>(design - rows.data());
    const WindowType type = TypeOf(*design);
    const DWORD state = design->enabledAtStart ? 0 : WS_DISABLED;
    controls_[row] = make(type.className, Widen(design->caption), type.style | state,
                          type.extendedStyle, ControlId(row));
    if (design->kind == ControlKind::RadioGroup) {
      for (int i = 0; i < static_cast<int>(ComPortCount); ++i) {
        // The first item starts the list's group and holds its tab stop.
        const DWORD first = i == 0 ? WS_GROUP | WS_TABSTOP : 0;
        items_[static_cast<std::size_t>(i)] = make(L"BUTTON", Widen(PortItemCaption(i)),
                                                   BS_AUTORADIOBUTTON | first, 0, PortItemId(i));
      }
    }
  }
  const HWND bar = Control("ProgressBar1");
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  ApplyDpi(WindowDpi(form_));
}

void TForm1::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  // FormFontPoints at this DPI; a negative height asks for the character height.
  const HFONT font =
      CreateFontW(-MulDiv(FormFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                  FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, Widen(FormFontFamily).c_str());
  // Without it the controls keep the system's font: readable, if not as designed.
  const auto place = [&](HWND control, const ControlPlace& where) {
    SetWindowPos(control, nullptr, Scale(where.left, dpi), Scale(where.top, dpi),
                 Scale(where.width, dpi), Scale(where.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  };
  const auto rows = Form1Controls();
  for (std::size_t row = 0; row < rows.size(); ++row) place(controls_[row], FormPlace(rows[row]));
  const ControlDesign* group = FindControl("RadioGroup1");
  for (int i = 0; i < static_cast<int>(ComPortCount); ++i) {
    place(items_[static_cast<std::size_t>(i)], ItemPlace(group->place, i));
  }
  if (font != nullptr) {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
  }
}
