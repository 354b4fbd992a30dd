// The user's credential store, where the boot-loader access code is kept between runs so that
// someone who starts the loader from a menu types it once. One implementation per platform:
// Windows Credential Manager (AccessCodeStoreWin32.cpp), the Secret Service on Linux
// (AccessCodeStoreSecretService.cpp); CMake compiles one.
//
// A store that is not there (a headless machine, no D-Bus session, no Secret Service) is no
// error: the calls say Absent, with the reason in the program's own words, and return. The
// code travels only between these calls and the store: never into a file, log or message.
//
// Every call is bounded: a store that does not answer within the wait's limit is taken as
// absent ("did not answer in time"), so that a hung service holds nothing up for long. While
// a call waits, the caller's thread runs `meanwhile` every few milliseconds: the window
// processes its events there, as during the erase wait. Credential Manager is local and
// answers within its call; the Secret Service is asked asynchronously.
#pragma once

#include <chrono>
#include <functional>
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

struct StoreWait {
  // A local service answers in milliseconds; this is ample, and short enough to wait out.
  std::chrono::milliseconds limit{2000};
  std::function<void()> meanwhile;  // on the caller's thread; may be empty
};

// The store's name for messages: "Windows Credential Manager", "the Secret Service".
const char* StoreName();
// Where our entry is, for the user who looks for it in the system's own tool.
const char* StoreEntryName();

StoreResult ReadStoredCode(std::string& code, const StoreWait& wait = {});
StoreResult WriteStoredCode(const std::string& code, const StoreWait& wait = {});
StoreResult DeleteStoredCode(const StoreWait& wait = {});
