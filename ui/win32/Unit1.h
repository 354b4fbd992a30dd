// Unit1 on Win32: TForm1, the program's one window, as a native window of its own class.
//
// It creates the controls from the form's table at the window's DPI and carries their
// messages to its Form1Behaviour, which holds the port state (SelectedPort), picks the port
// and the firmware file, and hands Ident, Program, Send Cmd, Enter in Edit4 and Timer1 to
// the device operations. What is here is Win32's: the window class, its messages, the
// dialog keyboard, the controls, the boxes.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
// After windows.h: NMHDR.
#include <commctrl.h>

#include <array>
#include <optional>
#include <string>

#include "ui/form/Form1Behaviour.h"
#include "ui/form/Form1Design.h"
#include "ui/win32/Dialogs.h"

class TForm1 : private Form1Toolkit, public Form1Behaviour {
 public:
  // Creates the window and its controls, hidden. Throws std::runtime_error when the system
  // refuses any of it.
  TForm1();
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return form_; }
  void Show(int how);
  // One message of the event loop: the dialog keyboard first (Tab, arrows, Enter, Space).
  void Dispatch(MSG& message);
  // True once the window is gone and the event loop should end.
  bool Finished() const { return finished_; }

  TOpenDialog OpenDialog1;

 private:
  static void RegisterFormClass();
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK Edit4Proc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR self);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int notification);
  void OnClose();
  void RestoreFocus();

  // WindowLayout.cpp: the controls from the table, placed and scaled for a DPI.
  void CreateControls();
  void ApplyDpi(UINT dpi);
  HWND Control(const char* name) const;

  // Form1Toolkit.
  std::string ControlText(const char* name) const override;
  void SetControlText(const char* name, const std::string& text) override;
  void EnableControl(const char* name, bool enabled) override;
  void ClearPortSelection() override;
  void SetBarRange(int maximum, int position) override;
  void HoldBarPosition(int position) override;
  void PaintBar(int position) override;
  void RestartTimer1(int intervalMs) override;
  bool ProcessEvents() override;
  void KeepAliveIgnoringInput() override;
  void DiscardIgnoredInput() override;
  void ShowErrorMessage(const std::string& title, const std::string& text) override;
  std::optional<std::string> ChooseFirmwareFile() override;
  std::optional<AccessCodeAnswer> RunAccessCodeBox(AccessCodeBox& box) override;
  void OnDropFiles(HDROP drop);
  // RadioGroup1's items name the device behind them, asked each time a tip shows.
  void CreatePortTooltips();
  LRESULT OnNotify(NMHDR& header);
  void CloseWindow() override;

  HWND form_ = nullptr;
  std::array<HWND, 11> controls_{};  // by row of Form1Controls()
  std::array<HWND, ComPortCount> items_{};
  HFONT font_ = nullptr;
  HWND lastFocus_ = nullptr;
  HWND tooltip_ = nullptr;
  std::wstring tooltipText_;  // the tip shown now; the control reads it after OnNotify
  UINT dpi_ = DesignDpi;
  bool finished_ = false;
};
