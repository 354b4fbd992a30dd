// Message boxes: the system's own. Without an owner the system centres a box on the screen;
// task-modal, it locks the window all the same while it is up.
#include "ui/form/Form1Design.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/WideText.h"

void ShowMessage(HWND /*owner*/, UINT icon, const std::string& title, const std::string& text) {
  const std::wstring wideTitle = Widen(title);
  const std::wstring wideText = Widen(text);
  // Its only answer is OK, whichever way it was closed.
  MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(),
              MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
}

void ShowErrorBox(HWND owner, const std::exception& error) {
  ShowMessage(owner, MB_ICONERROR, ApplicationTitle, ErrorBoxText(error));
}
