// Many boards at once: one kelvarn-flash command with a --port for each board, programming
// the same file into each board's own paced kelvarn-sim, as a production line flashes side
// by side.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bench/TransferRuns.h"

struct BoardRun {
  double bytesPerSecond = 0;  // file bytes over the command's whole run, start-up included
  double cpuSeconds = 0;      // its user + system time, its board processes' included
  // Its peak resident memory, all its processes together: their peaks (VmHWM) added up
  // (TreeMemory). Not wait4's: exec keeps the peak of the memory it replaces, so a child's
  // figure there starts at the bench's own resident set at the fork.
  long peakKiB = 0;
  long simultaneousKiB = 0;  // the greatest sum of the processes' resident sets at one look
  int processes = 0;
};

// One command for `boards` boards; throws when it fails or any device's image differs.
// `latencyTimer` puts an adapter's timer between each device and its loader (0: none).
BoardRun RunBoards(const std::string& flash, const std::string& workDir, const Payload& payload,
                   int boards, std::chrono::microseconds latencyTimer);
