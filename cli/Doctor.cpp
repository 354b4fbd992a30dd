// doctor: being built; until then the command says so.
#include "cli/Flash.h"

ExitStatus RunDoctor(const FlashRequest& request, std::ostream& out, std::ostream& err) {
  (void)request;
  (void)out;
  err << "kelvarn-flash: doctor is not available in this build\n";
  return ExitStatus::Usage;
}
