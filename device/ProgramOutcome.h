// How the Program button's sequence ended; the status line says it in words, and
// kelvarn-flash turns it into its exit status.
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
  Abandoned,            // the window was closed during the sequence
};
