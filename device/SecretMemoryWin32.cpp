// Windows writes no core file of its own: a crash dump is taken only when the user or their
// administrator set Windows Error Reporting up to collect one, and a per-process switch
// would override that choice for a crash they want to see. Nothing to switch.
#include "device/SecretMemory.h"

bool SwitchCoreDumpsOff() { return false; }

void PutCoreDumpsBack() {}
