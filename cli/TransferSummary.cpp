// The one line a programming run ends with: how much went out, how long it took, how fast.
#include <cstdio>

#include "cli/Flash.h"

std::string TransferSummary(std::uint64_t bytes, double seconds) {
  char line[128];
  if (seconds <= 0.0) {
    std::snprintf(line, sizeof line, "Sent %llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(line, sizeof line, "Sent %llu bytes in %.1f s (%.1f KiB/s)",
                  static_cast<unsigned long long>(bytes), seconds,
                  static_cast<double>(bytes) / 1024.0 / seconds);
  }
  return line;
}
