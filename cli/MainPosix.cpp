// kelvarn-flash on POSIX: the arguments as they come, stderr a terminal or not.
#include <unistd.h>

#include "cli/Flash.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Not a terminal (a log, a pipe) is an answer too, not an error.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return FlashMain(args, ErrorTerminal{terminal, terminal});
}
