// The seam between the device operations and a front end: what the operations see of the
// window. A front end (the Qt window, the command line, the tests' views) implements
// DeviceView; device/Device.h has the operations that use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The window's fields the operations read and write.
enum class Field {
  Edit1,  // identity and version of the device (read-only)
  Edit2,  // path of the firmware file
  Edit3,  // status line and device replies (read-only)
  Edit4,  // free command text
};

// What Program tells a front end when it has to ask the user for the boot-loader access code:
// neither KELVARN_BOOT_CODE, nor an earlier answer in this run, nor the credential store had
// one (device/BootAccessCode.h has the order).
struct AccessCodeQuestion {
  // The user's credential store answered, so an answer can be remembered there: offer
  // "Remember for this user". When false, grey that out and show `storeProblem`.
  bool storeReachable = false;
  // Why the store cannot keep the code, one line for the box, such as "the Secret Service:
  // no Secret Service answers in this D-Bus session". Empty when storeReachable.
  std::string storeProblem;
};

// The user's answer: OK with six digits typed in.
struct AccessCodeAnswer {
  std::string code;       // the six digits; a front end checks them before it answers
  bool remember = false;  // "Remember for this user" was checked (and could be)
};

// What the operations see of the window. Texts cross this interface as UTF-8.
class DeviceView {
 public:
  virtual ~DeviceView() = default;

  virtual int SelectedPort() const = 0;  // list index of the open port, -1 for none
  virtual std::string Text(Field field) const = 0;
  virtual void SetText(Field field, const std::string& text) = 0;
  virtual void SetProgressMaximum(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // A frame or the EOT has just gone out and its answer is not read yet: the line is busy
  // carrying it for some 11 ms, and nothing can come back before. A front end's slow work
  // (drawing the bar) belongs here, not in SetProgressPosition, which is told between an
  // ACK and the next frame, where every moment is lost to the line.
  virtual void FrameSent() {}
  // Timer1: disable, set the interval, enable. While enabled it calls the handler given to
  // SetTimer1Handler every interval; it runs only while events are processed.
  virtual void StartTimer1(int intervalMs) = 0;
  virtual void SetTimer1Handler(std::function<void()> handler) = 0;
  // Handles all pending window events, then returns.
  virtual void ProcessMessages() = 0;
  // True once the user has asked to close the window.
  virtual bool Closing() const = 0;
  // Locks (or frees) the controls that could start another operation or change the port.
  virtual void LockControls(bool locked) = 0;

  // Program asks for the access code here, from inside Button3Click after the file checks
  // and before anything is sent, while the controls are locked. A window shows its modal box
  // and returns once it closes:
  //   - OK with six digits: the answer. Program goes on with the boot-loader start, keeps
  //     the code in memory for the rest of the process (the next Program does not ask), and
  //     when `remember` is set writes it to the credential store.
  //   - Cancel, Esc or closing the box: nullopt. Program ends with "Boot loader access code
  //     not set" and sends nothing.
  // The box never lets anything but six decimal digits through: it stays open with a hint.
  // An answer that is not six digits anyway ends Program with "Boot loader access code must
  // be six digits". The code is the user's secret: a front end masks the field, never shows,
  // logs or keeps it, and clears what it typed into once the box is closed.
  //
  // If the device then refuses the code ("Can not start the boot loader"), the copy kept for
  // this run is dropped, so the next Program asks again; a code in the credential store
  // stays there (kelvarn-flash access-code clear removes it).
  //
  // The default answers Cancel: a front end without a user to ask (the command line, tests)
  // ends as it did before any store existed.
  virtual std::optional<AccessCodeAnswer> AskAccessCode(const AccessCodeQuestion& question) {
    (void)question;
    return std::nullopt;
  }
  // The user asked to remember the code but the store did not take it (`reason`, one line).
  // Program goes on with the code for this run; a window may say so after the run.
  virtual void AccessCodeNotRemembered(const std::string& reason) { (void)reason; }
};
