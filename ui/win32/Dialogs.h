// The program's modal dialogs on Win32: its message boxes and the open-file dialog.
//
// Every box goes through ShowMessage: a system message box (window class #32770) of this
// process, which is how tests find and answer it.
#pragma once

#include <windows.h>

#include <exception>
#include <optional>
#include <string>

#include "ui/form/AccessCodeBox.h"

// A modal box centred on the screen with one OK button, which Enter and Esc press. `icon`
// is one of the MB_ICON* flags. `owner` is the window it locks (all of the thread's now).
void ShowMessage(HWND owner, UINT icon, const std::string& title, const std::string& text);

// The box for an error that ended an operation: error icon, the application's title, and
// the error's text followed by a full stop.
void ShowErrorBox(HWND owner, const std::exception& error);

// The access-code box, modal to `owner`, drawn from `box`: the answer after an accepted OK,
// nothing after Cancel, Esc or its close button. Throws std::runtime_error when it could not
// open.
std::optional<AccessCodeAnswer> RunAccessCodeDialog(HWND owner, AccessCodeBox& box);

// The system's open-file dialog, remembering the last confirmed choice (filter and full
// path) for the next opening. The named file need not exist; the working folder stays.
class TOpenDialog {
 public:
  TOpenDialog();

  // Shows the dialog; true when the user confirmed a file. Throws std::runtime_error when
  // the dialog could not open.
  bool Execute(HWND owner);

  // The confirmed full path, empty before the first confirmed choice.
  const std::wstring& FileName() const { return fileName_; }
  // 1-based index of the filter chosen with it; 1 before the first confirmed choice.
  DWORD FilterIndex() const { return filterIndex_; }

 private:
  std::wstring filters_;  // name NUL patterns NUL ... NUL
  std::wstring fileName_;
  DWORD filterIndex_ = 1;
};
