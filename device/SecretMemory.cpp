#include "device/SecretMemory.h"

#include <mutex>

namespace {

std::mutex HoldersLock;
int Holders = 0;
bool SwitchedOff = false;

}  // namespace

void WipeSecret(std::string& text) {
  // Stores through a volatile pointer are not dead stores to the optimiser, even when the
  // string is freed right after.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  text.clear();
}

NoCoreDumps::NoCoreDumps() {
  const std::lock_guard<std::mutex> hold(HoldersLock);
  if (Holders++ == 0) SwitchedOff = SwitchCoreDumpsOff();
}

NoCoreDumps::~NoCoreDumps() {
  const std::lock_guard<std::mutex> hold(HoldersLock);
  if (--Holders == 0 && SwitchedOff) {
    PutCoreDumpsBack();
    SwitchedOff = false;
  }
}
