// The window's figures: the CPU it takes while it waits for the erase, how long it takes to
// come up, and how much memory it holds.
#pragma once

#include <chrono>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/TransferRuns.h"

enum class Waiter {
  Window,    // bench-window program: the real window on the offscreen platform
  Headless,  // bench-loader-send: the same device code without a window
};

struct WaitRun {
  double cpuSeconds = 0;   // CPU of all the waiter's threads within the span
  double spanSeconds = 0;  // from the erase command on, ending a second before the erase does
  double Share() const { return cpuSeconds / spanSeconds; }
};

// Runs one Program sequence per waiter side by side, each against its own kelvarn-sim that
// takes `erase` to answer "$E"; `payload` is the small file sent afterwards.
std::vector<WaitRun> RunWaits(const Programs& programs, const std::vector<Waiter>& waiters,
                              std::chrono::seconds erase, const Payload& payload);

struct StartRun {
  double secondsToPainted = 0;  // from just before the launch to every control painted
  long peakRssKiB = 0;          // the process's peak resident set, at its end
};

// bench-window start, on the offscreen platform.
StartRun RunStart(const Programs& programs);

// kelvarn-loader itself, on the offscreen platform: its peak resident set `after` its launch.
long RunAppPeakKiB(const Programs& programs, std::chrono::milliseconds after);
