// kelvarn-flash: the device operations for scripts and machines without a display.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "cli/Flash.h"

int main(int argc, char** argv) {
  try {
    const ParsedArguments parsed = ParseFlashArguments(argc, argv, std::cout, std::cerr);
    if (!parsed.request) return static_cast<int>(parsed.status);
    // Not a terminal (a log, a pipe) is an answer too, not an error.
    const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return static_cast<int>(RunFlash(*parsed.request, std::cout, std::cerr, errIsTerminal));
  } catch (const std::exception& error) {
    std::cerr << "kelvarn-flash: " << error.what() << '\n';
    return static_cast<int>(ExitStatus::DeviceFailed);
  }
}
