// The boot-loader access code: six decimal digits the device's boot loader expects. A
// setting, never a constant of the program.
//
// Where it comes from, first found wins:
//   1. KELVARN_BOOT_CODE: production lines and scripts set it, and it overrides the rest;
//   2. the code the user typed earlier in this run (kept in memory, for this process only);
//   3. the user's credential store (device/AccessCodeStore.h);
//   4. the front end asks (OperationEvents::AskAccessCode), from the programming sequence.
#pragma once

#include <string>

#include "device/AccessCodeStore.h"

enum class BootCodeState { Valid, Missing, Malformed };
// The code from KELVARN_BOOT_CODE alone.
BootCodeState ReadBootAccessCode(std::string& code);

bool IsBootAccessCode(const std::string& text);  // six decimal digits, nothing else

enum class BootCodeSource { None, Environment, ThisRun, Store };

struct BootCodeLookup {
  BootCodeState state = BootCodeState::Missing;
  BootCodeSource source = BootCodeSource::None;  // where the code, or the bad value, came from
  bool storeAsked = false;  // the environment and this run had none, so the store was read
  StoreResult store;        // what the store said, when it was asked
};
// Steps 1 to 3 above; `code` is set only when the state is Valid. `wait` bounds the store's
// read and says what the caller does meanwhile.
BootCodeLookup FindBootAccessCode(std::string& code, const StoreWait& wait = {});

// The code typed in this run, so that the next Program does not ask again. Memory only.
void KeepForThisRun(const std::string& code);
void ForgetThisRun();
