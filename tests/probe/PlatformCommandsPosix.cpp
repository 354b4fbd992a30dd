// The probe's commands that only one build has: none on POSIX, where tests read the tty's own
// settings with tcgetattr.
#include "tests/probe/ProbeCommands.h"

std::vector<ProbeCommand> PlatformCommands() { return {}; }
