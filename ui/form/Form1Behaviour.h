// Form1Behaviour: what Form1 does beyond drawing, the same in every window. It holds
// SelectedPort, Timer1's flag, the closing flag and the bar's state; it reacts to a port pick,
// hands the fields to the device operations and puts their results back into the fields,
// runs each handler with no exception left to the toolkit, lets a close asked for during a
// wait happen once the handler has returned, draws the bar no more often than the line can
// spare, and decides which dropped file Edit2 takes. The operations see it as their
// OperationEvents.
//
// A window implements Form1Toolkit, the calls to its controls, boxes and event loop, and
// derives its TForm1 from Form1Behaviour: the handlers (RadioGroup1Click, Button1Click to
// Button4Click, Edit4KeyPress) are this class's, so both windows run the same ones.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/Operations.h"
#include "ui/form/Form1Design.h"
#include "ui/form/AccessCodeBox.h"
#include "ui/form/DroppedFile.h"

// What a window's toolkit does for Form1Behaviour. Controls are named as in the control
// table (Form1Controls()); texts are UTF-8.
class Form1Toolkit {
 public:
  virtual ~Form1Toolkit() = default;

  // The text of an edit control.
  virtual std::string ControlText(const char* name) const = 0;
  virtual void SetControlText(const char* name, const std::string& text) = 0;
  // RadioGroup1 comes with its items.
  virtual void EnableControl(const char* name, bool enabled) = 0;
  // RadioGroup1 shows no item selected.
  virtual void ClearPortSelection() = 0;

  // ProgressBar1: a new range with this position, drawn whenever the toolkit likes.
  virtual void SetBarRange(int maximum, int position) = 0;
  // Gives the bar a position without drawing it. A bar that would draw at once keeps what
  // it shows; PaintBar brings the position then.
  virtual void HoldBarPosition(int position) = 0;
  // Gives the bar this position and draws it now.
  virtual void PaintBar(int position) = 0;

  // Timer1: stops, takes the interval and starts; each tick calls Form1Behaviour::Timer1Timer.
  virtual void RestartTimer1(int intervalMs) = 0;
  // Handles every pending event. False once the program is told to end meanwhile.
  virtual bool ProcessEvents() = 0;
  // While the blocks go out: serves what the system asks of the window (its paints, the
  // window manager's ping, messages sent to it), so that it is not taken for hung, and acts
  // on none of the user's input meanwhile.
  virtual void KeepAliveIgnoringInput() = 0;
  // Drops the user's input that came while the window ignored it: a click made during the
  // blocks must not start another operation once they are through.
  virtual void DiscardIgnoredInput() = 0;
  // A modal box centred on the screen: error icon, the title, the text, one OK button that
  // Enter and Esc press.
  virtual void ShowErrorMessage(const std::string& title, const std::string& text) = 0;
  // OpenDialog1: the full path the user confirmed, nothing when cancelled.
  virtual std::optional<std::string> ChooseFirmwareFile() = 0;
  // The access-code box, modal, drawn from `box`: OK hands the field and the check box to
  // box.Accept and closes only when it agrees; Cancel, Esc and the close button end it with
  // nothing. The answer is box.TakeAnswer() after an accepted OK. The field is masked and
  // emptied whenever the box leaves it, and its text is wiped once read.
  virtual std::optional<AccessCodeAnswer> RunAccessCodeBox(AccessCodeBox& box) = 0;
  // The window goes: the user asked during a handler, which has now returned.
  virtual void CloseWindow() = 0;

 protected:
  Form1Toolkit() = default;
  Form1Toolkit(const Form1Toolkit&) = default;
  Form1Toolkit& operator=(const Form1Toolkit&) = default;
};

class Form1Behaviour : public OperationEvents {
 public:
  // `window` is used from the first handler on, not during construction: a TForm1 may pass
  // itself before its controls exist.
  explicit Form1Behaviour(Form1Toolkit& window);
  ~Form1Behaviour() override;
  Form1Behaviour(const Form1Behaviour&) = delete;
  Form1Behaviour& operator=(const Form1Behaviour&) = delete;

  // Handlers, named after control and event.
  void RadioGroup1Click(int index);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Edit4KeyPress(int key);
  // Timer1's tick: the wait under way has reached its limit.
  void Timer1Timer();

  // The user asks to close the window. True when it may go now; otherwise a handler is
  // running, sees Closing() at its next event pass, and CloseWindow follows its return.
  bool CloseAsked();

  // A file dragged over the window: whether its drop would be taken (one file, and Edit2
  // not locked by a running operation).
  bool TakesDrop(const DragContents& drag) const;
  // A drop: Edit2 receives the file's path, as from the File dialog. False when refused.
  bool FileDropped(const DragContents& drag);

  int SelectedPort() const { return selectedPort_; }
  std::string Text(Field field) const;
  void SetText(Field field, const std::string& text);
  // ProgressBar1's range and position, as the transfer tells them.
  void SetProgressMaximum(int maximum);
  void SetProgressPosition(int position);
  // Timer1: disable, set the interval, clear TimedOut, enable.
  void StartTimer1(int intervalMs);
  // Handles all pending window events, then returns.
  void ProcessMessages();
  bool Closing() const { return closing_; }
  // Locks (or frees) the controls that could start another operation or change the port.
  void LockControls(bool locked);

  bool TimedOut = false;  // set by Timer1Timer, cleared when Timer1 is armed
  // The two waits' limits; tests shorten them to exercise the time-outs.
  int EraseLimitMs = EraseTimeLimitMs;
  int ReceiveLimitMs = ReceiveTimeLimitMs;

 private:
  // OperationEvents: what the operations tell the window while they run.
  void StageEntered(ProgramStage stage, const std::string& statusText) override;
  void ProgressRange(int maximum) override { SetProgressMaximum(maximum); }
  void Progress(int position, int maximum) override;
  void FrameSent() override;
  void KeepAlive() override { ProcessMessages(); }
  bool ClosingAsked() override { return closing_; }
  void StartTimer(int ms) override { StartTimer1(ms); }
  bool TimerExpired() override { return TimedOut; }
  std::optional<AccessCodeAnswer> AskAccessCode(const AccessCodeQuestion& question) override;
  void AccessCodeNotRemembered(const std::string& reason) override;

  // The open port: the window's table's slot SelectedPort + 1 (slot 0, never open, for none).
  SerialPort& Port();
  // Send Cmd, and Enter in Edit4.
  void SendCommandField();
  // Runs a handler's body; an error that ends it goes to the error box.
  void RunHandler(const std::function<void()>& body);
  void EnableCommandButtons(bool enabled);
  // Brings the bar to the position last told, unless it shows it already.
  void DrawBar();
  // An operation's end: the bar as last told, and no input left from its blocks.
  void SettleAfterOperation();

  Form1Toolkit& window_;
  int selectedPort_ = -1;
  bool locked_ = false;
  bool closing_ = false;
  std::string notRemembered_;  // told during a run, shown once the handler is done
  std::string errorBox_;       // an operation's error for the box, shown once it has settled
  int runningHandlers_ = 0;    // more than one: a handler started inside another's event pass

  int barMaximum_ = 100;
  int barTold_ = 0;   // as the operations told it
  int barGiven_ = 0;  // as the control holds it
  int barDrawn_ = 0;  // as the screen shows it
  std::chrono::steady_clock::time_point barDrawnAt_{};
  std::chrono::steady_clock::time_point keptAliveAt_{};
  bool inputIgnored_ = false;  // KeepAliveIgnoringInput ran since the last settle
};
