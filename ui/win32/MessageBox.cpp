// Message boxes: the system's own, without an owner so that it centres on the screen, and
// task-modal so that the window stays locked while it is up.
#include "ui/form/Form1Design.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/WideText.h"

namespace {

// The centre of the work area of the monitor the owner is on (the primary one without owner).
POINT ScreenCentre(HWND owner) {
  HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
    return {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
  }
  return {(info.rcWork.left + info.rcWork.right) / 2, (info.rcWork.top + info.rcWork.bottom) / 2};
}

// The box about to be shown: centred on the screen once it has its size, whatever the
// system would choose for it.
thread_local HHOOK centringHook = nullptr;
thread_local POINT centre{};

LRESULT CALLBACK CentreBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const auto box = reinterpret_cast<HWND>(wParam);
    RECT frame{};
    if (GetWindowRect(box, &frame)) {
      const LONG width = frame.right - frame.left;
      const LONG height = frame.bottom - frame.top;
      SetWindowPos(box, nullptr, centre.x - width / 2, centre.y - height / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Once is enough: the box is the first window activated after the hook went in.
    UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
    return 0;
  }
  return CallNextHookEx(centringHook, code, wParam, lParam);
}

}  // namespace

void ShowMessage(HWND owner, UINT icon, const std::string& title, const std::string& text) {
  centre = ScreenCentre(owner);
  centringHook = SetWindowsHookExW(WH_CBT, CentreBox, nullptr, GetCurrentThreadId());
  // No hook: the box still shows, where the system puts it.
  const std::wstring wideTitle = Widen(title);
  const std::wstring wideText = Widen(text);
  MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(),
              MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
  if (centringHook != nullptr) {
    UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
  }
}

void ShowErrorBox(HWND owner, const std::exception& error) {
  ShowMessage(owner, MB_ICONERROR, ApplicationTitle, std::string(error.what()) + ".");
}
