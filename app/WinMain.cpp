// Start-up on Windows: the common controls, the one window, the event loop until it closes.
#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "ui/win32/Unit1.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int show) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
  if (!InitCommonControlsEx(&controls)) {
    MessageBoxW(nullptr, L"The system's common controls could not be loaded.", L"Error",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  try {
    TForm1 Form1;
    Form1.Show(show);
    MSG message;
    while (!Form1.Finished()) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) return static_cast<int>(message.wParam);  // WM_QUIT
      if (got < 0) return 1;
      Form1.Dispatch(message);
    }
    return 0;
  } catch (const std::exception& error) {
    ShowErrorBox(nullptr, error);
    return 1;
  }
}
