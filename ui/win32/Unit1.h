// Unit1 on Win32: TForm1, the program's one window, as a native window of its own class.
//
// It creates the controls from the form's table at the window's DPI, holds the port state
// (SelectedPort), picks the port and the firmware file, and hands Ident, Program, Send Cmd,
// Enter in Edit4 and Timer1 to the device operations, which see it only as a DeviceView.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "device/Device.h"
#include "ui/form/Form1Design.h"
#include "ui/win32/Dialogs.h"

class TForm1 : public DeviceView {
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

  // Handlers, named after control and event.
  void RadioGroup1Click(int index);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Edit4KeyPress(int key);

  // DeviceView.
  int SelectedPort() const override { return selectedPort_; }
  std::string Text(Field field) const override;
  void SetText(Field field, const std::string& text) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressPosition(int position) override;
  void FrameSent() override;
  void StartTimer1(int intervalMs) override;
  void SetTimer1Handler(std::function<void()> handler) override;
  void ProcessMessages() override;
  bool Closing() const override { return closing_; }
  void LockControls(bool locked) override;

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

  void ClearPortSelection();
  void EnableCommandButtons(bool enabled);
  HWND FieldEdit(Field field) const;
  // Runs a handler: no exception may leave into the system's message dispatch, and a close
  // asked for meanwhile happens once it has returned.
  void RunOperation(const std::function<void()>& operation);
  // Gives the bar control the position last told, and paints it, unless it has it already.
  void ShowBar();

  HWND form_ = nullptr;
  std::array<HWND, 11> controls_{};  // by row of Form1Controls()
  std::array<HWND, ComPortCount> items_{};
  HFONT font_ = nullptr;
  HWND lastFocus_ = nullptr;
  UINT dpi_ = DesignDpi;

  int selectedPort_ = -1;
  int progressMaximum_ = 100;
  int barPosition_ = 0;  // as last told
  int barShown_ = 0;     // as the control has it
  std::chrono::steady_clock::time_point barPainted_{};
  bool locked_ = false;
  bool closing_ = false;
  bool finished_ = false;
  int handlerDepth_ = 0;
  std::function<void()> timer1Handler_;
  std::unique_ptr<DeviceOps> ops_;
};
