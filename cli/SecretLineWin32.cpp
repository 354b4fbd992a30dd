// The access code typed in a Windows console: echo off while it is typed, and back on
// whatever happens, so that the digits never stand in the console's buffer.
#include <windows.h>

#include <iostream>

#include "cli/Flash.h"

namespace {

// The console's mode to put back from the control handler, written before it goes in.
HANDLE InputToRestore = nullptr;
DWORD ModeToRestore = 0;

// Ctrl-C, Ctrl-Break or a closed console window while the code is typed: the echo comes back
// on before the default handler ends the command, or the console would stay without it.
BOOL WINAPI RestoreEchoOnEnd(DWORD) {
  // On the way out, with no one left to tell of a failure. The digits typed so far go too,
  // or the shell that gets the console back would read them as its next command.
  SetConsoleMode(InputToRestore, ModeToRestore);
  FlushConsoleInputBuffer(InputToRestore);
  return FALSE;
}

}  // namespace

bool ReadSecretLine(std::string& line, std::ostream& prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &saved)) {
    return ReadInputLine(line);
  }
  InputToRestore = input;
  ModeToRestore = saved;
  // Without the handler a Ctrl-C would leave the echo off; reading the code still works.
  const bool handled = SetConsoleCtrlHandler(RestoreEchoOnEnd, TRUE) != 0;
  // Echo off before the prompt, so that nothing typed after it is shown.
  if (!SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    if (handled) SetConsoleCtrlHandler(RestoreEchoOnEnd, FALSE);
    prompt << "The console cannot hide what is typed; give the code on standard input\n";
    return false;
  }
  prompt << "Access code (six digits): " << std::flush;
  const bool got = ReadInputLine(line);
  if (!SetConsoleMode(input, saved)) {
    prompt << "\nThe console's echo could not be turned back on";
  }
  if (handled) SetConsoleCtrlHandler(RestoreEchoOnEnd, FALSE);
  // The Enter that ended the line was not echoed either.
  prompt << '\n';
  return got;
}
