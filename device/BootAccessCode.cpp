// The boot-loader access code is a setting, never a constant in the program, so that the
// code a device expects stays out of the source and out of the binary.
#include "device/BootAccessCode.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "device/SecretMemory.h"

namespace {

// Boards on threads of one process share the run's code; each use holds this.
std::mutex& RunCodeLock() {
  static std::mutex lock;
  return lock;
}

std::string& RunCode() {
  static std::string code;
  return code;
}

// Set while RunCode holds a code.
std::optional<NoCoreDumps>& RunCodeHeld() {
  static std::optional<NoCoreDumps> held;
  return held;
}

}  // namespace

bool IsBootAccessCode(const std::string& text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

BootCodeState ReadBootAccessCode(std::string& code) {
  const char* value = std::getenv("KELVARN_BOOT_CODE");
  if (value == nullptr || *value == '\0') return BootCodeState::Missing;
  // The environment holds the code for the life of the process, beyond any wiping of ours.
  static const NoCoreDumps heldByTheEnvironment;
  code = value;
  if (!IsBootAccessCode(code)) {
    WipeSecret(code);
    return BootCodeState::Malformed;
  }
  return BootCodeState::Valid;
}

BootCodeLookup FindBootAccessCode(std::string& code, const StoreWait& wait) {
  BootCodeLookup lookup;
  lookup.state = ReadBootAccessCode(code);
  if (lookup.state != BootCodeState::Missing) {
    lookup.source = BootCodeSource::Environment;
    return lookup;
  }
  {
    const std::lock_guard<std::mutex> held(RunCodeLock());
    if (!RunCode().empty()) {
      code = RunCode();
      lookup.state = BootCodeState::Valid;
      lookup.source = BootCodeSource::ThisRun;
      return lookup;
    }
  }
  std::string stored;
  lookup.storeAsked = true;
  lookup.store = ReadStoredCode(stored, wait);
  if (lookup.store.status != StoreStatus::Done) return lookup;
  lookup.source = BootCodeSource::Store;
  // Someone else's tool may have written our entry; a bad one is not sent.
  lookup.state = IsBootAccessCode(stored) ? BootCodeState::Valid : BootCodeState::Malformed;
  if (lookup.state == BootCodeState::Valid) code = stored;
  WipeSecret(stored);
  return lookup;
}

void KeepForThisRun(const std::string& code) {
  const std::lock_guard<std::mutex> held(RunCodeLock());
  if (!RunCodeHeld()) RunCodeHeld().emplace();
  WipeSecret(RunCode());
  RunCode() = code;
}

void ForgetThisRun() {
  const std::lock_guard<std::mutex> held(RunCodeLock());
  WipeSecret(RunCode());
  RunCodeHeld().reset();
}
