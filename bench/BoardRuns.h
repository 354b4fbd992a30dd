// Many boards at once: N kelvarn-flash processes, each programming the same file into its
// own paced kelvarn-sim, all started together, as a production line flashes side by side.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bench/TransferRuns.h"

struct BoardRun {
  double bytesPerSecond = 0;  // file bytes over the process's whole run, start-up included
  double cpuSeconds = 0;      // its user + system time
};

// One run of `boards` processes at once; throws when one fails or a device's image differs.
// `latencyTimer` puts an adapter's timer between each device and its loader (0: none).
std::vector<BoardRun> RunBoards(const std::string& flash, const std::string& workDir,
                                const Payload& payload, int boards,
                                std::chrono::microseconds latencyTimer);
