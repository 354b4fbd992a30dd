// The user's credential store, where the boot-loader access code is kept between runs so that
// someone who starts the loader from a menu types it once. One implementation per platform:
// Windows Credential Manager (AccessCodeStoreWin32.cpp), the Secret Service on Linux
// (AccessCodeStoreSecretService.cpp); CMake compiles one.
//
// A store that is not there (a headless machine, no D-Bus session, no Secret Service) is no
// error: the calls say Absent, with the reason in the program's own words, and return. The
// code travels only between these calls and the store: never into a file, log or message.
#pragma once

#include <string>

enum class StoreStatus {
  Done,      // read: a code was found; write and delete: the store took it
  NotFound,  // the store answered and holds no code of ours
  Absent,    // no store answers here; `reason` says why
  Failed,    // the store answered with an error; `reason` says it
};

struct StoreResult {
  StoreStatus status = StoreStatus::Failed;
  std::string reason;  // for Absent and Failed: one line, lower case, for "...: <reason>"
};

// The store's name for messages: "Windows Credential Manager", "the Secret Service".
const char* StoreName();
// Where our entry is, for the user who looks for it in the system's own tool.
const char* StoreEntryName();

StoreResult ReadStoredCode(std::string& code);
StoreResult WriteStoredCode(const std::string& code);
StoreResult DeleteStoredCode();
