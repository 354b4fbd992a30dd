// The access code in memory: each copy wiped once it has served, and no core dump of the
// process while a copy exists, so that the six digits never land in a crash file.
#pragma once

#include <string>

// Zeroes every byte the text holds, in a way the compiler may not leave out, then empties it.
void WipeSecret(std::string& text);

// Core dumps off for the whole process from the first of these to the last one's end; then
// they are as they were. Counted, so that holders may overlap, on any thread.
class NoCoreDumps {
 public:
  NoCoreDumps();
  ~NoCoreDumps();
  NoCoreDumps(const NoCoreDumps&) = delete;
  NoCoreDumps& operator=(const NoCoreDumps&) = delete;
};

// The platform's part (SecretMemoryPosix.cpp / SecretMemoryWin32.cpp), called with the
// count's lock held: false when the dumps could not be switched off, and so need nothing
// put back.
bool SwitchCoreDumpsOff();
void PutCoreDumpsBack();

// Wipes a copy that lives in a scope on every way out of it.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& text) : text_(text) {}
  ~WipedOnExit() { WipeSecret(text_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::string& text_;
};
