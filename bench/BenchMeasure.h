// Every measurement of kelvarn-bench, taken before anything is written: the figures of each
// section as the runs gave them, for the report (bench/BenchReport.h) to turn into tables,
// plots and the goals' verdicts.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/BoardRuns.h"
#include "bench/StationWait.h"
#include "bench/SyscallCount.h"
#include "bench/StationWait.h"
#include "bench/TransferRuns.h"
#include "bench/UsbWriteModel.h"

// Per sender and file size, one value per run in the order of the rounds: the runs of one
// round of the senders are compared with each other.
using Runs = std::map<std::pair<Sender, std::size_t>, std::vector<double>>;

// The senders of the transfer figures at `size`, 0 standing for the unpaced figures.
std::vector<Sender> SendersOf(const BenchOptions& options, std::size_t size);

struct PacedFigures {
  std::vector<std::size_t> sizes;
  Runs rates;
  Runs idles;  // every block's idle line time, all runs together
  Runs seconds;
  Runs busyRates;  // loader and loader-wine with the cores kept busy; empty: not run
};

struct UnpacedFigures {
  Payload fewer, more;  // the two sizes whose difference is the per-block figure
  Runs cpu, user, rates;
  std::map<Sender, std::vector<SyscallCounts>> perBlock;  // one per traced round
};

struct WaitFigures {
  std::vector<double> window, headless, span;
};

// kelvarn-loader's peak resident set is read this long after its launch.
inline constexpr std::chrono::milliseconds StartAppSettle{2000};

struct StartFigures {
  std::vector<double> seconds, peaks, appPeaks;
};

struct BoardCount {
  int boards = 0;
  std::optional<BoardRun> run;  // none when the command failed
  std::string failure;
};

struct BoardFigures {
  Payload payload;
  std::vector<BoardCount> runs;  // by the number of boards, ascending
};

struct LatencyFigures {
  Payload payload;
  std::vector<std::pair<int, double>> rates;  // latency timer in ms (0: none), B/s
};

struct Figures {
  std::string machine;
  std::string loadBefore, loadAfter;
  double minutes = 0;
  std::optional<PacedFigures> paced;
  std::optional<UnpacedFigures> unpaced;
  std::optional<WaitFigures> wait;
  std::optional<StartFigures> start;
  std::optional<BoardFigures> boards;
  std::optional<LatencyFigures> latency;
  std::optional<std::vector<double>> wineStart;  // seconds to the window, per start
  std::optional<UsbModelRuns> usbModel;
  std::optional<StationWaitFigures> stationWait;
};

// The boards figures run these counts of boards; the first is the one the others are set
// against.
inline constexpr int BoardCounts[] = {1, 2, 4, 8, 32};

// How long each waiting station of the station figures waits.
inline constexpr std::chrono::seconds StationWaitSeconds{10};

// Runs the sections `options` names; progress goes to standard error.
Figures Measure(BenchOptions& options, const std::vector<Payload>& payloads);
