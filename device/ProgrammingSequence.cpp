// Program: file checks, boot-loader start, erase, receive, then the transfer.
//
// The erase can take minutes, so its wait (and the receive wait) keeps the front end alive
// after every reply read; the time limit is the events' timer, looked at in those passes.
#include <memory>
#include <optional>

#include "device/BootAccessCode.h"
#include "device/FileError.h"
#include "device/FirmwareFile.h"
#include "device/ProgramSequence.h"
#include "device/SecretMemory.h"
#include "device/TextConversion.h"

namespace {

// The store is asked from the caller's thread: the front end stays alive while it waits.
StoreWait Pumping(OperationEvents& events) {
  StoreWait wait;
  wait.meanwhile = [&events] { events.KeepAlive(); };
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

ProgramSequence::ProgramSequence(SerialPort& port, OperationEvents& events)
    : port_(port), events_(events) {}

void ProgramSequence::Status(const std::string& text) { result_.statusText = text; }

void ProgramSequence::Enter(ProgramStage stage) {
  Status(ProgramStageText(stage));
  events_.StageEntered(stage, result_.statusText);
}

bool ProgramSequence::KeptAlive() {
  events_.KeepAlive();
  return !events_.ClosingAsked();
}

ProgramResult& ProgramSequence::Finish(ProgramOutcome outcome) {
  result_.outcome = outcome;
  result_.ok = outcome == ProgramOutcome::Done;
  if (!result_.ok) result_.portError = port_.LastError();
  return result_;
}

ProgramResult& ProgramSequence::End(ProgramOutcome outcome) {
  Status(ProgramOutcomeText(outcome));
  return Finish(outcome);
}

bool ProgramSequence::AskForCode(const BootCodeLookup& lookup, std::string& code) {
  AccessCodeQuestion question;
  question.storeReachable = lookup.store.status == StoreStatus::NotFound;
  if (!question.storeReachable) question.storeProblem = StoreName() + (": " + lookup.store.reason);
  result_.accessCodeAsked = question;
  std::optional<AccessCodeAnswer> answer = events_.AskAccessCode(question);
  if (!answer) return false;
  code = answer->code;
  WipeSecret(answer->code);
  // Answered, but not with a code: the caller says so, and nothing is kept.
  if (!IsBootAccessCode(code)) return true;
  KeepForThisRun(code);
  if (answer->remember && question.storeReachable) {
    const StoreResult written = WriteStoredCode(code, Pumping(events_));
    if (written.status != StoreStatus::Done) {
      events_.AccessCodeNotRemembered(StoreName() + (": " + written.reason));
    }
  }
  return true;
}

bool ProgramSequence::FindCode(const ProgramRequest& request, std::string& code,
                               bool& typedThisRun) {
  if (const std::string* given = request.accessCode.given) {
    if (!IsBootAccessCode(*given)) {
      End(ProgramOutcome::AccessCodeMalformed);
      return false;
    }
    code = *given;
    return true;
  }
  const BootCodeLookup lookup = FindBootAccessCode(code, Pumping(events_));
  if (events_.ClosingAsked()) {
    Finish(ProgramOutcome::Abandoned);
    return false;
  }
  typedThisRun = lookup.source == BootCodeSource::ThisRun;
  switch (lookup.state) {
    case BootCodeState::Missing:
      if (!AskForCode(lookup, code)) {
        End(ProgramOutcome::AccessCodeMissing);
        return false;
      }
      if (!IsBootAccessCode(code)) {
        End(ProgramOutcome::AccessCodeMalformed);
        return false;
      }
      typedThisRun = true;
      return true;
    case BootCodeState::Malformed:
      End(ProgramOutcome::AccessCodeMalformed);
      return false;
    case BootCodeState::Valid:
      break;
  }
  return true;
}

bool ProgramSequence::DeviceExpected(const IdentityCheck& check) {
  // Each asked whatever became of the other: a silent ID says nothing of IV. The replies
  // are the device's lines, not the run's status.
  OperationResult asked;
  result_.id = AskDevice(port_, "ID", asked);
  result_.version = AskDevice(port_, "IV", asked);
  events_.Identified(result_.id, result_.version);
  if (!check.refuse) return true;
  const std::optional<std::string> refusal = check.refuse(result_.id, result_.version);
  if (!refusal) return true;
  // Nothing more goes to a board that is not the one meant: no code, no erase.
  Finish(ProgramOutcome::UnexpectedDevice);
  Status(*refusal);
  return false;
}

void ProgramSequence::StartTimeout(int ms) {
  TimedOut = false;
  events_.StartTimer(ms);
}

// Only a read that ran out of time, or a line that ran too long (in bytes or in time), took
// time to fail. Any other failure comes back at once, and again on every retry: waiting on
// would spin a core until the limit.
bool ProgramSequence::ReadFailedAtOnce() const {
  const ComErrorKind kind = port_.LastError().kind;
  return kind != ComErrorKind::TimedOut && kind != ComErrorKind::ReplyTooLong &&
         kind != ComErrorKind::ReplyTooSlow;
}

bool ProgramSequence::WaitForReply(int ms) {
  StartTimeout(ms);
  bool line = false;
  do {
    line = port_.ReadReply();
    events_.KeepAlive();
    // As a window's timer, the limit is seen only in the pass after a read.
    if (events_.TimerExpired()) TimedOut = true;
    if (events_.ClosingAsked()) return false;
    if (!line && ReadFailedAtOnce()) return false;
  } while (!line && !TimedOut);
  if (line) result_.replies.push_back(ReplyToDisplay(port_.Reply()));
  return line && port_.Reply() == "OK" && !TimedOut;
}

ProgramResult ProgramSequence::Run(const ProgramRequest& request) {
  const std::string& path = request.path;
  if (path.empty()) return End(ProgramOutcome::NoFileSelected);
  if (const auto refused = Refusal(CheckFirmwarePath(path))) {
    return End(*refused);
  }
  // Opened before the device is addressed: a file that cannot be read stops the run here,
  // not after an erase, and what goes out is what was checked, whatever the name comes to
  // name during the erase. The name is looked at again through the open file.
  std::unique_ptr<FirmwareFile> file;
  try {
    file = std::make_unique<FirmwareFile>(path);
  } catch (const FileError& error) {
    result_.fileError = std::string(error.what()) + ".";
    return Finish(ProgramOutcome::FileUnreadable);
  }
  if (const auto refused = Refusal(file->Kind())) return End(*refused);
  // Read through once before anything is sent: a run that stops early still says which
  // image it meant, and a file that cannot be read stops here.
  try {
    result_.sha256 = file->Fingerprint();
  } catch (const FileError& error) {
    result_.fileError = std::string(error.what()) + ".";
    return Finish(ProgramOutcome::FileUnreadable);
  }
  result_.size = file->Size();

  if (request.identity && !DeviceExpected(*request.identity)) return result_;

  bool typedThisRun = false;
  {
    // From the lookup until the start command has gone out, the code is in this process.
    const NoCoreDumps holdingTheCode;
    std::string code;
    const WipedOnExit codeWiped(code);
    if (!FindCode(request, code, typedThisRun)) return result_;
    // The one copy of the code becomes the command line, made in place so that no other
    // copy is left behind; a trace of the line shows only that it went out.
    const std::string start = "IV ";
    std::string line;
    const WipedOnExit lineWiped(line);
    line.reserve(start.size() + code.size());
    line = start;
    line += code;
    WipeSecret(code);
    port_.SendSecretCommand(line, start.size());
  }
  if (!port_.ReadReply()) return End(ProgramOutcome::NoReply);
  result_.replies.push_back(ReplyToDisplay(port_.Reply()));
  if (port_.Reply() != "OK") {
    // A mistyped code must not stick for the whole run; one the user chose to remember
    // stays in the store, where only they remove it.
    if (typedThisRun) ForgetThisRun();
    return End(ProgramOutcome::BootLoaderRefused);
  }

  Enter(ProgramStage::Erasing);
  if (!KeptAlive()) return Finish(ProgramOutcome::Abandoned);
  port_.SendCommand("$E");
  if (!WaitForReply(request.eraseLimitMs)) {
    if (events_.ClosingAsked()) return Finish(ProgramOutcome::Abandoned);
    return End(ProgramOutcome::EraseFailed);
  }

  Enter(ProgramStage::EraseConfirmed);
  if (!KeptAlive()) return Finish(ProgramOutcome::Abandoned);
  port_.SendCommand("$P");
  if (!WaitForReply(request.receiveLimitMs)) {
    if (events_.ClosingAsked()) return Finish(ProgramOutcome::Abandoned);
    return End(ProgramOutcome::ReceiveFailed);
  }

  Enter(ProgramStage::Transferring);
  if (!KeptAlive()) return Finish(ProgramOutcome::Abandoned);
  if (Transfer(*file)) {
    // What went out, which is what was read, though the name may lead elsewhere by now.
    result_.sha256 = file->ReadDigest();
    Enter(ProgramStage::Done);
    return Finish(ProgramOutcome::Done);
  }
  if (!result_.fileError.empty()) return Finish(ProgramOutcome::FileUnreadable);
  return End(ProgramOutcome::TransferFailed);
}

bool ProgramSequence::Transfer(FirmwareFile& file) {
  result_.transferStarted = true;
  bool done = false;
  try {
    done = TransferFirmware(file);
  } catch (const FileError& error) {
    // As the window's error box words it; the status line keeps "Programming...".
    result_.fileError = std::string(error.what()) + ".";
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - transferStart;
  result_.seconds = took.count();
  result_.bytes = static_cast<std::uint64_t>(BlockCounter) * BlockSize;
  return done;
}

ProgramResult Program(SerialPort& port, const ProgramRequest& request, OperationEvents& events) {
  ProgramSequence sequence(port, events);
  return sequence.Run(request);
}
