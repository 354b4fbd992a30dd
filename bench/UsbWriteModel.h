// The transfer through a model of a USB serial adapter: every write call to the terminal
// completes only at the next 1 ms tick (bench-usb-write-model.so, preloaded into the
// sender), behind it the paced simulator with no latency timer, and with 1 ms and 16 ms.
// The loader (one write per frame), the reference writing byte by byte and the reference
// take turns, as in the paced figures.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/Goals.h"
#include "bench/SvgPlot.h"
#include "bench/TransferRuns.h"

// The file these figures program: small, since one write per byte makes a block take at
// least 133 ms here.
inline constexpr std::size_t UsbModelFileBytes = 8 * 1024;
inline constexpr int UsbModelLatencyTimersMs[] = {0, 1, 16};

struct UsbModelRuns {
  std::size_t fileBytes = 0;
  // Per latency timer and sender, every round's rate (0 for a failed run) and the failures.
  std::map<std::pair<int, Sender>, std::vector<double>> rates;
  std::map<std::pair<int, Sender>, std::vector<std::string>> failures;
};

// `rounds` interleaved runs of each sender at each latency timer, programming `payload`.
UsbModelRuns MeasureUsbWriteModel(const Programs& programs, const Payload& payload, int rounds,
                                  const std::string& writeShim);

std::string UsbModelTable(const UsbModelRuns& runs);  // the section, in the table's markdown
GoalResult UsbModelGoal(const UsbModelRuns& runs);
Plot UsbModelPlot(const UsbModelRuns& runs);  // per byte and per frame, by latency timer
