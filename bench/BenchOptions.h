// kelvarn-bench's command line, and where it finds the programs it measures.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

struct Programs {
  std::string loader;           // bench-loader-send
  std::string candidate;        // another build of it, measured beside it; empty: none
  std::string reference;        // bench-reference-send
  std::string window;           // bench-window
  std::string app;              // kelvarn-loader
  std::string windowCandidate;  // another build of it, measured beside its window; empty: none
  std::string flash;            // kelvarn-flash, for the boards and latency figures
  std::string sx = "sx";
  std::string strace = "strace";
  std::string workDir;  // payloads, traces and logs of this run
  std::string display;  // the X display of the window's transfers, while they run
};

struct BenchOptions {
  // File sizes of the transfer figures.
  std::vector<std::size_t> sizes = {32 * 1024, 256 * 1024, 1024 * 1024};
  // Interleaved paced runs per sender and size; the largest size gets its own count, as one
  // paced megabyte takes 95 s per sender and fewer runs may do for trying out.
  int rounds = 5;
  int largestRounds = 5;
  int cpuRounds = 5;     // unpaced runs per sender for the CPU time per block
  int straceRounds = 1;  // traced runs per sender and size; the counts are exact
  int waitSeconds = 60;  // the erase the loader waits for
  int waitRuns = 5;      // side by side: each run only waits
  int startRuns = 5;
  std::set<std::string> sections = {"paced",  "unpaced", "wait",      "start",  "wine-start",
                                    "boards", "latency", "usb-model", "station"};
  // The paced sizes at which the Windows build under Wine takes its turn too.
  std::set<std::size_t> wineSizes = {32 * 1024, 256 * 1024};
  // ... and the real Qt window on an Xvfb display of the bench's own.
  std::set<std::size_t> windowSizes = {32 * 1024, 256 * 1024};
  // The sizes at which the reference also runs with one write call per byte, to show what
  // the one-byte writes alone cost (the unpaced figures get it when any size has it).
  std::set<std::size_t> byteWritesSizes = {32 * 1024};
  // ... and kelvarn-flash with its trace off and on, to show what the trace costs.
  std::set<std::size_t> traceSizes = {32 * 1024, 256 * 1024};
  // Spinning processes kept running through a second set of paced rounds of the native
  // loader and the Windows build, at the Wine sizes; 0: no such rounds.
  int busyCores = 2;
  // Where the report's SVG plots go (the markdown then shows them); empty: no plots.
  std::string plotsDir;
  Programs programs;
  bool help = false;
};

// Throws std::invalid_argument with a message for the user.
BenchOptions ParseBenchOptions(const std::vector<std::string>& args);
std::string BenchUsage();
