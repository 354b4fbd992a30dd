// Every outcome's words and kind in one row: the window's status line and kelvarn-flash's
// exit status cannot drift apart.
#include "device/ProgramOutcome.h"

#include "device/ProgramStage.h"

namespace {

struct OutcomeRow {
  ProgramOutcome outcome;
  const char* text;
  ProgramEnd end;
};

const OutcomeRow* RowOf(ProgramOutcome outcome) {
  // A good run ends by entering its last stage: the same words as that stage's.
  static const OutcomeRow rows[] = {
      {ProgramOutcome::Done, ProgramStageText(ProgramStage::Done), ProgramEnd::Done},
      {ProgramOutcome::NoFileSelected, "No file selected", ProgramEnd::FileProblem},
      {ProgramOutcome::FileMissing, "File does not exist", ProgramEnd::FileProblem},
      {ProgramOutcome::NotRegularFile, "Not a regular file", ProgramEnd::FileProblem},
      {ProgramOutcome::FileEmpty, "File is empty", ProgramEnd::FileProblem},
      {ProgramOutcome::AccessCodeMissing, "Boot loader access code not set",
       ProgramEnd::NoAccessCode},
      {ProgramOutcome::AccessCodeMalformed, "Boot loader access code must be six digits",
       ProgramEnd::NoAccessCode},
      {ProgramOutcome::NoReply, "No reply, Timeout", ProgramEnd::DeviceFailed},
      {ProgramOutcome::BootLoaderRefused, "Can not start the boot loader",
       ProgramEnd::DeviceFailed},
      {ProgramOutcome::EraseFailed, "Erase failed", ProgramEnd::DeviceFailed},
      {ProgramOutcome::ReceiveFailed, "Programming failed", ProgramEnd::DeviceFailed},
      {ProgramOutcome::TransferFailed, "Programming failed", ProgramEnd::DeviceFailed},
      // The error box says why; the status line keeps what it showed.
      {ProgramOutcome::FileUnreadable, "", ProgramEnd::FileProblem},
      // The refusal's own words say what the device answered.
      {ProgramOutcome::UnexpectedDevice, "", ProgramEnd::WrongDevice},
      {ProgramOutcome::Abandoned, "", ProgramEnd::DeviceFailed},
  };
  for (const OutcomeRow& row : rows) {
    if (row.outcome == outcome) return &row;
  }
  return nullptr;
}

}  // namespace

const char* ProgramOutcomeText(ProgramOutcome outcome) {
  const OutcomeRow* row = RowOf(outcome);
  return row == nullptr ? "" : row->text;
}

ProgramEnd ProgramOutcomeEnd(ProgramOutcome outcome) {
  const OutcomeRow* row = RowOf(outcome);
  return row == nullptr ? ProgramEnd::DeviceFailed : row->end;
}
