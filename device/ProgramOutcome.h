// How the Program button's sequence ended: the status line says it in words, and a front
// end that must tell the ends apart (kelvarn-flash's exit status) goes by its kind. Both
// come from one table (ProgramOutcome.cpp).
#pragma once

enum class ProgramOutcome {
  Done,                 // "Programming done"
  NoFileSelected,       // "No file selected"
  FileMissing,          // "File does not exist"
  NotRegularFile,       // "Not a regular file"
  FileEmpty,            // "File is empty"
  AccessCodeMissing,    // "Boot loader access code not set"
  AccessCodeMalformed,  // "Boot loader access code must be six digits"
  NoReply,              // "No reply, Timeout" to the boot-loader start
  BootLoaderRefused,    // "Can not start the boot loader"
  EraseFailed,          // "Erase failed"
  ReceiveFailed,        // "Programming failed" before any block
  TransferFailed,       // "Programming failed" in or after the blocks
  FileUnreadable,       // the file could not be opened or read: ProgramResult::fileError
  UnexpectedDevice,     // the identity check refused it: the status text is its refusal
  Abandoned,            // the window was closed during the sequence: nothing is shown
};

// What kind of end an outcome is, by whose hands it is put right.
enum class ProgramEnd {
  Done,
  FileProblem,   // the firmware file: stopped before the device was addressed
  NoAccessCode,  // no usable access code: stopped before the device was addressed
  DeviceFailed,  // the device did not do its part, or the run was given up
  WrongDevice,   // not the device meant: nothing of the boot loader was sent
};

// The status line's text for the outcome; "" for Abandoned.
const char* ProgramOutcomeText(ProgramOutcome outcome);
ProgramEnd ProgramOutcomeEnd(ProgramOutcome outcome);
