// access-code set | clear | status: the boot-loader access code in the user's credential
// store, for the window and for program. The code is read, checked and handed to the store;
// it is never printed, not even by status.
#include <cstdio>
#include <iostream>

#include "cli/Flash.h"
#include "device/AccessCodeStore.h"
#include "device/BootAccessCode.h"
#include "device/Operations.h"
#include "device/SecretMemory.h"

namespace {

// "Windows Credential Manager: <reason>", for lines that end in the store's own trouble.
std::string Trouble(const StoreResult& result) { return StoreName() + (": " + result.reason); }

bool Failed(const StoreResult& result) {
  return result.status == StoreStatus::Absent || result.status == StoreStatus::Failed;
}

ExitStatus Set(std::ostream& out, std::ostream& err) {
  const NoCoreDumps holdingTheCode;
  std::string code;
  const WipedOnExit codeWiped(code);
  if (!ReadSecretLine(code, err)) {
    err << "No access code given: type it, or give it as one line on standard input\n";
    return ExitStatus::Usage;
  }
  const bool valid = IsBootAccessCode(code);
  StoreResult written;
  if (valid) written = WriteStoredCode(code);
  WipeSecret(code);
  if (!valid) {
    err << "The access code must be six digits; nothing was kept\n";
    return ExitStatus::Usage;
  }
  if (Failed(written)) {
    err << "The access code could not be kept: " << Trouble(written) << '\n';
    return ExitStatus::StoreFailed;
  }
  out << "The access code is kept in " << StoreName() << ".\n";
  std::string ignored;
  if (ReadBootAccessCode(ignored) != BootCodeState::Missing) {
    err << "KELVARN_BOOT_CODE is set and comes first as long as it is.\n";
  }
  WipeSecret(ignored);
  return ExitStatus::Success;
}

ExitStatus Clear(std::ostream& out, std::ostream& err) {
  const StoreResult removed = DeleteStoredCode();
  if (Failed(removed)) {
    err << "The access code could not be removed: " << Trouble(removed) << '\n';
    return ExitStatus::StoreFailed;
  }
  if (removed.status == StoreStatus::NotFound) {
    out << "No access code was kept in " << StoreName() << ".\n";
  } else {
    out << "The access code was removed from " << StoreName() << ".\n";
  }
  return ExitStatus::Success;
}

// Where program would take the code from, in the order it looks.
ExitStatus Status(std::ostream& out) {
  std::string code;
  const BootCodeLookup lookup = FindBootAccessCode(code);
  WipeSecret(code);
  switch (lookup.source) {
    case BootCodeSource::Environment:
      if (lookup.state == BootCodeState::Valid) {
        out << "environment: KELVARN_BOOT_CODE\n";
        return ExitStatus::Success;
      }
      out << "environment: KELVARN_BOOT_CODE is set but is not six digits\n";
      return ExitStatus::Usage;
    case BootCodeSource::Store:
      if (lookup.state == BootCodeState::Valid) {
        out << "credential store: " << StoreName() << '\n';
        return ExitStatus::Success;
      }
      out << "credential store: " << StoreName()
          << " holds a code that is not six digits; set it again\n";
      return ExitStatus::Usage;
    case BootCodeSource::ThisRun:  // a new process has typed nothing yet
    case BootCodeSource::None:
      break;
  }
  out << "none\n";
  if (Failed(lookup.store)) {
    out << "The credential store is not available: " << Trouble(lookup.store) << '\n';
  }
  return ExitStatus::Usage;
}

}  // namespace

bool ReadInputLine(std::string& line) {
  // The code must leave no copy behind: standard input unbuffered (taken one byte at a
  // time, so no stream buffer keeps the line), and the line's room reserved once, so that it
  // never moves and leaves its old bytes behind. A longer line is cut here; it is not a
  // code either way.
  constexpr std::size_t Room = 256;
  static const bool unbuffered = std::setvbuf(stdin, nullptr, _IONBF, 0) == 0;
  (void)unbuffered;  // a buffered stdin still reads the line; only the copy would stay
  WipeSecret(line);
  line.reserve(Room);
  bool any = false;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    any = true;
    if (line.size() < Room) line.push_back(static_cast<char>(c));
  }
  const bool ended = std::feof(stdin) == 0 && std::ferror(stdin) == 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ended || any;
}

ExitStatus RunAccessCode(const std::string& action, std::ostream& out, std::ostream& err) {
  ExitStatus status = ExitStatus::Usage;
  if (action == "set") status = Set(out, err);
  if (action == "clear") status = Clear(out, err);
  if (action == "status") status = Status(out);
  out << std::flush;
  return status;
}

void PrintAccessCodeAdvice(const AccessCodeQuestion& question, std::ostream& err) {
  if (!question.storeReachable) {
    err << "Set KELVARN_BOOT_CODE to the six digits (the credential store is not available: "
        << question.storeProblem << ")\n";
    return;
  }
  err << "Keep it with \"kelvarn-flash access-code set\", or set KELVARN_BOOT_CODE to the six "
         "digits\n";
}
