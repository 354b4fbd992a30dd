// Linux: the process is made not dumpable (which also keeps other processes of the user from
// reading its memory through /proc or ptrace), and the core size limit is set to 0 for a
// core_pattern that pipes to a collector which honours it. Only the soft limit changes: a
// hard limit lowered could not be raised again.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "device/SecretMemory.h"

namespace {

int DumpableBefore = 1;
bool LimitLowered = false;
rlimit LimitBefore{};

}  // namespace

bool SwitchCoreDumpsOff() {
  DumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  const bool undumpable = DumpableBefore >= 0 && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  LimitLowered = false;
  if (::getrlimit(RLIMIT_CORE, &LimitBefore) == 0) {
    rlimit none = LimitBefore;
    none.rlim_cur = 0;
    LimitLowered = ::setrlimit(RLIMIT_CORE, &none) == 0;
  }
  if (!undumpable) DumpableBefore = -1;
  return undumpable || LimitLowered;
}

void PutCoreDumpsBack() {
  // Putting back can only fail if the settings were changed under us meanwhile; then the
  // safer state stays, and there is nothing better to do.
  if (DumpableBefore >= 0) (void)::prctl(PR_SET_DUMPABLE, DumpableBefore, 0, 0, 0);
  if (LimitLowered) (void)::setrlimit(RLIMIT_CORE, &LimitBefore);
}
