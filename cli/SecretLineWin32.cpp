// The access code typed in a Windows console: echo off while it is typed, and back on
// whatever happens, so that the digits never stand in the console's buffer.
#include <windows.h>

#include <iostream>

#include "cli/Flash.h"

namespace {

bool ReadLine(std::string& line) {
  line.clear();
  if (!std::getline(std::cin, line)) return !line.empty();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool ReadSecretLine(std::string& line, std::ostream& prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &saved)) {
    return ReadLine(line);
  }
  // Echo off before the prompt, so that nothing typed after it is shown.
  if (!SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    prompt << "The console cannot hide what is typed; give the code on standard input\n";
    return false;
  }
  prompt << "Access code (six digits): " << std::flush;
  const bool got = ReadLine(line);
  if (!SetConsoleMode(input, saved)) {
    prompt << "\nThe console's echo could not be turned back on";
  }
  // The Enter that ended the line was not echoed either.
  prompt << '\n';
  return got;
}
