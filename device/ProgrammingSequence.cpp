// The Program button: file checks, boot-loader start, erase, receive, then the transfer.
//
// The erase can take minutes, so its wait (and the receive wait) keeps the window alive by
// processing events after every reply read; the time limit is Timer1's, delivered in those
// passes. The controls are locked meanwhile so that no second operation starts inside this
// one and the port cannot change under it.
#include <optional>

#include "device/BootAccessCode.h"
#include "device/Device.h"
#include "device/FirmwareFile.h"
#include "device/SecretMemory.h"

namespace {

class ControlLock {
 public:
  explicit ControlLock(DeviceView& view) : view_(view) { view_.LockControls(true); }
  ~ControlLock() { view_.LockControls(false); }
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;

 private:
  DeviceView& view_;
};

// Only a read that ran out of time, or a line that ran too long (in bytes or in time), took
// time to fail. Any other failure comes back at once, and again on every retry: waiting on
// would spin a core until the limit.
bool ReadFailedAtOnce(ComPort port) {
  const ComErrorKind kind = ComLastError(port).kind;
  return kind != ComErrorKind::TimedOut && kind != ComErrorKind::ReplyTooLong &&
         kind != ComErrorKind::ReplyTooSlow;
}

// The store is asked from the window's thread: it keeps processing events while it waits.
StoreWait Pumping(DeviceView& view) {
  StoreWait wait;
  wait.meanwhile = [&view] { view.ProcessMessages(); };
  return wait;
}

// Why a path is no firmware file to send; nothing when it is one.
std::optional<ProgramOutcome> Refusal(FirmwarePath kind) {
  switch (kind) {
    case FirmwarePath::Missing:
      return ProgramOutcome::FileMissing;
    case FirmwarePath::Special:
      // A FIFO or device has no size: it would go out as EOT alone and pass for done.
      return ProgramOutcome::NotRegularFile;
    case FirmwarePath::Empty:
      // EOT alone as well: the device would be erased and told it was programmed.
      return ProgramOutcome::FileEmpty;
    case FirmwarePath::File:
      break;
  }
  return std::nullopt;
}

}  // namespace

void DeviceOps::Enter(ProgramStage stage) {
  Status(ProgramStageText(stage));
  view_.StageEntered(stage);
}

bool DeviceOps::AskForAccessCode(const BootCodeLookup& lookup, std::string& code) {
  AccessCodeQuestion question;
  question.storeReachable = lookup.store.status == StoreStatus::NotFound;
  if (!question.storeReachable) question.storeProblem = StoreName() + (": " + lookup.store.reason);
  std::optional<AccessCodeAnswer> answer = view_.AskAccessCode(question);
  if (!answer) return false;
  code = answer->code;
  WipeSecret(answer->code);
  // Answered, but not with a code: the caller says so, and nothing is kept.
  if (!IsBootAccessCode(code)) return true;
  KeepForThisRun(code);
  if (answer->remember && question.storeReachable) {
    const StoreResult written = WriteStoredCode(code, Pumping(view_));
    if (written.status != StoreStatus::Done) {
      view_.AccessCodeNotRemembered(StoreName() + (": " + written.reason));
    }
  }
  return true;
}

void DeviceOps::Timer1Timer() { TimedOut = true; }

void DeviceOps::StartTimeout(int ms) {
  TimedOut = false;
  view_.StartTimer1(ms);
}

bool DeviceOps::WaitForReply(ComPort port, int ms) {
  StartTimeout(ms);
  bool line = false;
  do {
    line = ComReadReply(port);
    view_.ProcessMessages();
    if (view_.Closing()) return false;
    if (!line && ReadFailedAtOnce(port)) return false;
  } while (!line && !TimedOut);
  return ComReply == "OK" && !TimedOut;
}

ProgramOutcome DeviceOps::Button3Click() {
  ControlLock lock(view_);
  // True while the user still wants the window; a close ends the sequence where it stands.
  const auto pump = [this] {
    view_.ProcessMessages();
    return !view_.Closing();
  };

  // The status line's text and the value the caller gets, together.
  const auto end = [this](ProgramOutcome outcome) {
    Status(ProgramOutcomeText(outcome));
    return outcome;
  };

  Status("");
  const std::string path = view_.Text(Field::Edit2);
  if (path.empty()) {
    return end(ProgramOutcome::NoFileSelected);
  }
  if (const auto refused = Refusal(CheckFirmwarePath(path))) {
    return end(*refused);
  }
  // Opened before the device is addressed: a file that cannot be read stops the run here,
  // not after an erase, and what goes out is what was checked, whatever the name comes to
  // name during the erase. The name is looked at again through the open file.
  FirmwareFile file(path);
  if (const auto refused = Refusal(file.Kind())) return end(*refused);
  // From the lookup until the start command has gone out, the code is in this process.
  std::optional<NoCoreDumps> holdingTheCode(std::in_place);
  std::string code;
  const WipedOnExit codeWiped(code);
  const BootCodeLookup lookup = FindBootAccessCode(code, Pumping(view_));
  if (view_.Closing()) return ProgramOutcome::Abandoned;
  bool typedThisRun = lookup.source == BootCodeSource::ThisRun;
  switch (lookup.state) {
    case BootCodeState::Missing:
      if (!AskForAccessCode(lookup, code)) {
        return end(ProgramOutcome::AccessCodeMissing);
      }
      if (!IsBootAccessCode(code)) {
        return end(ProgramOutcome::AccessCodeMalformed);
      }
      typedThisRun = true;
      break;
    case BootCodeState::Malformed:
      return end(ProgramOutcome::AccessCodeMalformed);
    case BootCodeState::Valid:
      break;
  }

  const ComPort port = Port();
  {
    // The one copy of the code becomes the command line, made in place so that no other
    // copy is left behind; a trace of the line shows only that it went out.
    const std::string start = "IV ";
    std::string line;
    const WipedOnExit lineWiped(line);
    line.reserve(start.size() + code.size());
    line = start;
    line += code;
    WipeSecret(code);
    ComSendSecretCommand(port, line, start.size());
  }
  holdingTheCode.reset();
  if (!ComReadReply(port)) {
    view_.SetText(Field::Edit1, "");
    return end(ProgramOutcome::NoReply);
  }
  if (ComReply != "OK") {
    // A mistyped code must not stick for the whole run; one the user chose to remember
    // stays in the store, where only they remove it.
    if (typedThisRun) ForgetThisRun();
    return end(ProgramOutcome::BootLoaderRefused);
  }

  Enter(ProgramStage::Erasing);
  if (!pump()) return ProgramOutcome::Abandoned;
  ComSendCommand(port, "$E");
  if (!WaitForReply(port, EraseLimitMs)) {
    if (view_.Closing()) return ProgramOutcome::Abandoned;
    return end(ProgramOutcome::EraseFailed);
  }

  Enter(ProgramStage::EraseConfirmed);
  if (!pump()) return ProgramOutcome::Abandoned;
  ComSendCommand(port, "$P");
  if (!WaitForReply(port, ReceiveLimitMs)) {
    if (view_.Closing()) return ProgramOutcome::Abandoned;
    return end(ProgramOutcome::ReceiveFailed);
  }

  Enter(ProgramStage::Transferring);
  if (!pump()) return ProgramOutcome::Abandoned;
  if (TransferFirmware(port, file)) {
    Enter(ProgramStage::Done);
    return ProgramOutcome::Done;
  }
  return end(ProgramOutcome::TransferFailed);
}
