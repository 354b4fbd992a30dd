// kelvarn-flash on Windows: arguments read as UTF-16 and handed on as UTF-8, so that a
// firmware path in any script works; UTF-8 on the console, where the progress bar is drawn,
// for as long as we run.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "cli/Flash.h"
#include "serial/WideText.h"

namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Several boards' lines are redrawn with cursor moves, which an older console shows as text:
// there they fall back to a log's lines.
bool TakesCursorMoves(HANDLE console) {
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console belongs to whoever opened it: the code page it had comes back when we end,
// by Ctrl-C or closing too, or the shell's texts in other code pages show garbled after us.
UINT FoundCodePage = 0;

// At the end there is nothing left to do should the console refuse.
void PutBackCodePage() {
  if (FoundCodePage != 0) SetConsoleOutputCP(FoundCodePage);
}

BOOL WINAPI PutBackCodePageOnEnd(DWORD) {
  PutBackCodePage();
  // Not handled: the end goes on as it would have.
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A lone surrogate cannot come from a name Windows can open; it becomes U+FFFD and the
  // open then fails with "File does not exist", as for any name that is not there.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Narrow(argv[i]));

  // The texts are UTF-8 (a device reply's Latin-1 bytes among them); a console shows them
  // so only in code page 65001. A file or pipe gets the bytes as they are.
  const bool consoleOut = IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE);
  if (consoleOut) {
    FoundCodePage = GetConsoleOutputCP();
    if (FoundCodePage != 0 && SetConsoleCtrlHandler(PutBackCodePageOnEnd, TRUE) == 0) {
      std::fputs("kelvarn-flash: the console's code page may stay UTF-8 after Ctrl-C\n", stderr);
    }
    if (SetConsoleOutputCP(CP_UTF8) == 0) {
      std::fputs("kelvarn-flash: the console does not take UTF-8; texts may look wrong\n", stderr);
    }
  }
  ErrorTerminal terminal;
  terminal.terminal = IsConsole(STD_ERROR_HANDLE);
  terminal.cursorMoves = terminal.terminal && TakesCursorMoves(GetStdHandle(STD_ERROR_HANDLE));
  const int status = FlashMain(args, terminal);
  // What is still buffered is UTF-8 and goes out before the code page changes back.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  PutBackCodePage();
  return status;
}
