// station FILE: being built; until then the command says so and sends nothing.
#include "cli/Flash.h"

ExitStatus RunStation(const FlashRequest& request, std::ostream& out, std::ostream& err,
                      ErrorTerminal terminal) {
  (void)request;
  (void)out;
  (void)terminal;
  err << "kelvarn-flash: station is not available in this build\n";
  return ExitStatus::Usage;
}
