// The device operations as functions: identify, send a command, program a file. Each takes
// an open port and what it needs, and returns what became of it; no front end's fields or
// toolkit are involved. While an operation runs it talks to its front end only through
// OperationEvents, whose defaults suit a front end that has nothing to show (the command
// line, a board's thread, a test).
//
// An operation uses its port from the caller's thread alone; two operations on two ports
// may run at once on two threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/ProgramOutcome.h"
#include "device/ProgramStage.h"
#include "device/Protocol.h"
#include "serial/SerialPort.h"

// What Program asks a front end when it has to ask the user for the boot-loader access
// code: neither KELVARN_BOOT_CODE, nor an earlier answer in this run, nor the credential
// store had one (device/BootAccessCode.h has the order).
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

// What an operation tells its front end while it runs. Texts are UTF-8.
class OperationEvents {
 public:
  virtual ~OperationEvents() = default;

  // Program has entered a stage; `statusText` is what the window's status line shows.
  virtual void StageEntered(ProgramStage stage, const std::string& statusText) {
    (void)stage;
    (void)statusText;
  }
  // The transfer's position: `position` blocks of `maximum` acknowledged. The transfer sets
  // 0 once the device has acknowledged its end.
  virtual void Progress(int position, int maximum) {
    (void)position;
    (void)maximum;
  }
  // The transfer's bar runs to `maximum` from now on; the position stays where the last run
  // left it until the first block is acknowledged.
  virtual void ProgressRange(int maximum) { (void)maximum; }
  // A frame or the EOT has just gone out and its answer is not read yet: the line is busy
  // for some 11 ms. A front end's slow work (drawing a bar) belongs here.
  virtual void FrameSent() {}
  // Called again and again while an operation waits (the erase, the receive, the
  // credential store): a window processes its pending events here.
  virtual void KeepAlive() {}
  // True once the user asked to close: the operation ends where it stands (Abandoned).
  virtual bool ClosingAsked() { return false; }
  // A wait's time limit: armed afresh by every wait, looked at after each KeepAlive. The
  // default keeps time by the steady clock; a window delivers its own timer's event instead.
  virtual void StartTimer(int ms) {
    timerDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  virtual bool TimerExpired() { return std::chrono::steady_clock::now() >= timerDue_; }
  // No code was found: ask the user. nullopt for Cancel (the default: nobody to ask).
  // The code is the user's secret: a front end never shows, logs or keeps it.
  virtual std::optional<AccessCodeAnswer> AskAccessCode(const AccessCodeQuestion& question) {
    (void)question;
    return std::nullopt;
  }
  // The user asked to remember the code but the store did not take it (`reason`, one line).
  virtual void AccessCodeNotRemembered(const std::string& reason) { (void)reason; }
  // Program asked the device who it is before the boot loader (ProgramRequest::identity):
  // its answers to ID and IV, nullopt for one it did not give.
  virtual void Identified(const std::optional<std::string>& id,
                          const std::optional<std::string>& version) {
    (void)id;
    (void)version;
  }

 private:
  std::chrono::steady_clock::time_point timerDue_{};
};

// What every operation returns.
struct OperationResult {
  bool ok = false;
  std::string statusText;            // what the window's status line shows at the end
  std::vector<std::string> replies;  // the device's reply lines, as shown to a user
  // Why the port failed, when it did (a read that timed out, a line that never ended, an
  // adapter pulled out); kind None when the port did all that was asked.
  ComError portError;
};

// ID, then IV: "identity, version" when both replies came.
struct IdentifyResult : OperationResult {
  std::string identity;  // "KELVARN KFL-200, 1.02"; empty unless both replies came
};
IdentifyResult Identify(SerialPort& port, OperationEvents& events);

// A free command, as typed (the window's text; converted for the line here): the reply
// line, or "No reply, Timeout". `ok` only when a reply line came.
OperationResult SendText(SerialPort& port, const std::string& text, OperationEvents& events);

// Where Program takes the access code from.
struct AccessCodeSource {
  // The usual order (environment, this run, the credential store, then AskAccessCode).
  // A code given here instead is used as is and never kept or stored; the caller owns
  // and wipes it.
  const std::string* given = nullptr;
};

// Program's look at the device before anything of the boot loader: ID and IV, asked after
// the file checks and before the access code. The device that is not the one meant gets
// nothing more.
struct IdentityCheck {
  // Given the answers (nullopt for one not given), why this is not the device meant, as the
  // status text; nullopt to go on. Empty: any device, answering or not, goes on.
  std::function<std::optional<std::string>(const std::optional<std::string>& id,
                                           const std::optional<std::string>& version)>
      refuse;
};

struct ProgramRequest {
  std::string path;  // the firmware file
  AccessCodeSource accessCode;
  // Unset: the device is not asked (the window's Program, as it always was).
  std::optional<IdentityCheck> identity;
  // The two waits' limits; tests shorten them to exercise the time-outs.
  int eraseLimitMs = EraseTimeLimitMs;
  int receiveLimitMs = ReceiveTimeLimitMs;
};

struct ProgramResult : OperationResult {
  ProgramOutcome outcome = ProgramOutcome::Done;
  // The file could not be opened or read: what the window's error box says ("File not
  // found."); empty otherwise.
  std::string fileError;
  // Program had to ask for the code: what the question was (a front end without a user
  // bases its advice on it).
  std::optional<AccessCodeQuestion> accessCodeAsked;
  bool transferStarted = false;  // the blocks began to go out: bytes and seconds mean something
  std::uint64_t bytes = 0;       // in acknowledged blocks, the fill included
  double seconds = 0;            // from the first block to the end
  // The identity step's answers; nullopt when not asked or not given.
  std::optional<std::string> id;
  std::optional<std::string> version;
  // The image: its length and SHA-256 (lowercase hex) of the bytes the transfer read from
  // the open file, the fill excluded; for a run that ended before the whole file went out,
  // of the file as it was opened, so a record still says which image was meant. Empty and
  // nullopt when the file was never opened.
  std::optional<std::int64_t> size;
  std::string sha256;
};
ProgramResult Program(SerialPort& port, const ProgramRequest& request, OperationEvents& events);
