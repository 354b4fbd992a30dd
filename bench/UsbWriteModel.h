// The transfer through a model of a USB serial adapter: every write call to the terminal
// completes only at the next 1 ms tick (bench-usb-write-model.so, preloaded into the
// sender), behind it the paced simulator with no latency timer, and with 1 ms and 16 ms.
// The loader (one write per frame), the reference writing byte by byte and the reference
// take turns, as in the paced figures.
#pragma once

#include <string>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/TransferRuns.h"

struct UsbModelFigures {
  std::string table;               // the section, in the table's markdown
  std::vector<std::string> goals;  // the goal lines it adds
};

// The file these figures program: small, since one write per byte makes a block take at
// least 133 ms here.
inline constexpr std::size_t UsbModelFileBytes = 8 * 1024;

// `rounds` interleaved runs of each sender at each latency timer, programming `payload`.
UsbModelFigures MeasureUsbWriteModel(const Programs& programs, const Payload& payload, int rounds,
                                     const std::string& writeShim);
