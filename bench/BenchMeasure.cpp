#include "bench/BenchMeasure.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bench/BusyCores.h"
#include "bench/Stats.h"
#include "bench/WindowRuns.h"
#include "bench/WineRuns.h"
#include "testkit/XDisplay.h"

namespace {

std::string SizeName(std::size_t size) {
  if (size % (1024 * 1024) == 0) return std::to_string(size / (1024 * 1024)) + " MiB";
  if (size % 1024 == 0) return std::to_string(size / 1024) + " KiB";
  return std::to_string(size) + " B";
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  return Fixed(one, 2) + ", " + Fixed(five, 2) + ", " + Fixed(fifteen, 2);
}

std::string Machine() {
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname system{};
  const std::string kernel =
      ::uname(&system) == 0 ? std::string(system.sysname) + " " + system.release : "?";
  return std::to_string(std::thread::hardware_concurrency()) + " x " + model + ", " + kernel;
}

// Senders in a different order each round, so that none is always first after a pause.
std::vector<Sender> RoundOrder(const BenchOptions& options, std::size_t size, int round) {
  std::vector<Sender> order = SendersOf(options, size);
  std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()), order.end());
  return order;
}

void Progress(const std::string& text) { std::cerr << text << std::endl; }

PacedFigures Paced(const BenchOptions& options, const std::vector<Payload>& payloads) {
  PacedFigures figures;
  for (const Payload& payload : payloads) figures.sizes.push_back(payload.size);
  const std::size_t largest = payloads.back().size;
  const int rounds = std::max(options.rounds, options.largestRounds);
  for (int round = 0; round < rounds; ++round) {
    for (const Payload& payload : payloads) {
      const int wanted =
          payload.size == largest && payloads.size() > 1 ? options.largestRounds : options.rounds;
      if (round >= wanted) continue;
      for (const Sender sender : RoundOrder(options, payload.size, round)) {
        const TransferRun run = RunTransfer(options.programs, sender, payload, true);
        figures.rates[{sender, payload.size}].push_back(run.bytesPerSecond);
        std::vector<double>& idle = figures.idles[{sender, payload.size}];
        idle.insert(idle.end(), run.idleMicros.begin(), run.idleMicros.end());
        figures.seconds[{sender, payload.size}].push_back(run.seconds);
        Progress("paced " + SizeName(payload.size) + ", run " + std::to_string(round + 1) + "/" +
                 std::to_string(wanted) + ": " + SenderName(sender) + " " +
                 Fixed(run.bytesPerSecond, 0) + " B/s (" +
                 Fixed(run.bytesPerSecond / BoundBytesPerSecond, 4) + " of the bound)");
      }
    }
  }

  // The Windows build against the native loader again, every core kept busy by processes
  // of the bench's own: where Wine's extra round trips would show, if anywhere.
  const bool anyWine = std::any_of(payloads.begin(), payloads.end(), [&](const Payload& payload) {
    return options.wineSizes.count(payload.size) > 0;
  });
  if (options.busyCores > 0 && anyWine) {
    const BusyCores busy(options.busyCores);
    for (int round = 0; round < options.rounds; ++round) {
      for (const Payload& payload : payloads) {
        if (options.wineSizes.count(payload.size) == 0) continue;
        std::vector<Sender> order = {Sender::Loader, Sender::LoaderWine};
        if (round % 2 == 1) std::swap(order[0], order[1]);
        for (const Sender sender : order) {
          const TransferRun run = RunTransfer(options.programs, sender, payload, true);
          figures.busyRates[{sender, payload.size}].push_back(run.bytesPerSecond);
          Progress("paced " + SizeName(payload.size) + ", " + std::to_string(options.busyCores) +
                   " cores busy, run " + std::to_string(round + 1) + "/" +
                   std::to_string(options.rounds) + ": " + SenderName(sender) + " " +
                   Fixed(run.bytesPerSecond, 0) + " B/s");
        }
      }
    }
  }
  return figures;
}

UnpacedFigures Unpaced(const BenchOptions& options, const std::vector<Payload>& payloads) {
  // The two smallest sizes: what a block costs shows as well, and one unpaced megabyte of
  // one-byte writes takes the better part of ten seconds.
  UnpacedFigures figures;
  figures.fewer = payloads.front();
  figures.more = payloads.size() > 1 ? payloads[1] : payloads.front();
  const Payload& fewer = figures.fewer;
  const Payload& more = figures.more;
  for (int round = 0; round < options.cpuRounds; ++round) {
    for (const Payload* payload : {&fewer, &more}) {
      for (const Sender sender : RoundOrder(options, 0, round)) {
        const TransferRun run = RunTransfer(options.programs, sender, *payload, false);
        figures.cpu[{sender, payload->size}].push_back(run.cpuSeconds);
        figures.user[{sender, payload->size}].push_back(run.userSeconds);
        figures.rates[{sender, payload->size}].push_back(run.bytesPerSecond);
      }
    }
    Progress("unpaced CPU, round " + std::to_string(round + 1) + "/" +
             std::to_string(options.cpuRounds) + " done");
  }

  for (int round = 0; round < options.straceRounds; ++round) {
    for (const Sender sender : RoundOrder(options, 0, round)) {
      std::map<std::size_t, SyscallCounts> counts;
      for (const Payload* payload : {&fewer, &more}) {
        const std::string trace = options.programs.workDir + "/" + SenderName(sender) + "-" +
                                  std::to_string(payload->size) + ".strace";
        RunTransfer(options.programs, sender, *payload, false,
                    StraceWrapper(options.programs.strace, trace));
        counts[payload->size] = CountSyscalls(trace, payload->path);
        std::filesystem::remove(trace);
      }
      const double extra = static_cast<double>(more.Blocks()) - static_cast<double>(fewer.Blocks());
      figures.perBlock[sender].push_back(
          extra > 0
              ? PerBlock(counts[fewer.size], counts[more.size], extra)
              : PerBlock(SyscallCounts{}, counts[more.size], static_cast<double>(more.Blocks())));
    }
    Progress("system calls, round " + std::to_string(round + 1) + "/" +
             std::to_string(options.straceRounds) + " done");
  }
  return figures;
}

WaitFigures Wait(const BenchOptions& options) {
  const Payload small = MakePayload(options.programs, 4096);
  std::vector<Waiter> waiters(static_cast<std::size_t>(options.waitRuns), Waiter::Window);
  waiters.insert(waiters.end(), static_cast<std::size_t>(options.waitRuns), Waiter::Headless);
  Progress("erase waits of " + std::to_string(options.waitSeconds) + " s, " +
           std::to_string(waiters.size()) + " side by side ...");
  const std::vector<WaitRun> runs =
      RunWaits(options.programs, waiters, std::chrono::seconds(options.waitSeconds), small);
  WaitFigures figures;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    (waiters[i] == Waiter::Window ? figures.window : figures.headless).push_back(runs[i].Share());
    figures.span.push_back(runs[i].spanSeconds);
  }
  return figures;
}

StartFigures Start(const BenchOptions& options) {
  // The first start reads the libraries from the disk; the others do not.
  RunStart(options.programs);
  StartFigures figures;
  for (int run = 0; run < options.startRuns; ++run) {
    const StartRun start = RunStart(options.programs);
    figures.seconds.push_back(start.secondsToPainted);
    figures.peaks.push_back(static_cast<double>(start.peakRssKiB));
    figures.appPeaks.push_back(
        static_cast<double>(RunAppPeakKiB(options.programs, StartAppSettle)));
  }
  Progress("start-up done");
  return figures;
}

// The boards and latency figures program 256 KiB where that size is measured at all.
const Payload& BoardPayload(const std::vector<Payload>& payloads) {
  for (const Payload& payload : payloads) {
    if (payload.size == 256 * 1024) return payload;
  }
  return payloads.back();
}

BoardFigures Boards(const BenchOptions& options, const Payload& payload) {
  BoardFigures figures{payload, {}};
  for (const int boards : BoardCounts) {
    // A command that fails is a figure too (its goals are missed), not the end of the run.
    try {
      const BoardRun run = RunBoards(options.programs.flash, options.programs.workDir, payload,
                                     boards, std::chrono::microseconds(0));
      Progress("boards " + std::to_string(boards) + ": slowest " + Fixed(run.bytesPerSecond, 0) +
               " B/s, peak " + Fixed(static_cast<double>(run.peakKiB) / 1024, 1) + " MiB in " +
               std::to_string(run.processes) + " processes");
      figures.runs.push_back({boards, run, ""});
    } catch (const std::runtime_error& error) {
      Progress("boards " + std::to_string(boards) + ": failed: " + error.what());
      figures.runs.push_back({boards, std::nullopt, error.what()});
    }
  }
  return figures;
}

LatencyFigures Latency(const BenchOptions& options, const Payload& payload) {
  LatencyFigures figures{payload, {}};
  for (const int ms : {0, 1, 16}) {
    const double rate = RunBoards(options.programs.flash, options.programs.workDir, payload, 1,
                                  std::chrono::milliseconds(ms))
                            .bytesPerSecond;
    Progress("latency timer " + std::to_string(ms) + " ms: " + Fixed(rate, 0) + " B/s");
    figures.rates.emplace_back(ms, rate);
  }
  return figures;
}

std::vector<double> WineStart(const BenchOptions& options) {
  WineWindowStarts starts;
  starts.Next();  // the first start reads Wine's libraries from the disk; the others do not
  std::vector<double> seconds;
  for (int run = 0; run < options.startRuns; ++run) seconds.push_back(starts.Next());
  Progress("Wine start-up done");
  return seconds;
}

}  // namespace

std::vector<Sender> SendersOf(const BenchOptions& options, std::size_t size) {
  std::vector<Sender> senders = {Sender::Loader, Sender::Reference, Sender::Sx};
  const bool byteWrites =
      size == 0 ? !options.byteWritesSizes.empty() : options.byteWritesSizes.count(size) > 0;
  if (byteWrites) senders.push_back(Sender::ReferenceByteWrites);
  if (!options.programs.candidate.empty()) senders.push_back(Sender::Candidate);
  if (size != 0 && options.wineSizes.count(size) > 0) senders.push_back(Sender::LoaderWine);
  if (size != 0 && options.traceSizes.count(size) > 0) {
    senders.push_back(Sender::Flash);
    senders.push_back(Sender::FlashTrace);
  }
  if (size != 0 && options.windowSizes.count(size) > 0) {
    senders.push_back(Sender::WindowX);
    senders.push_back(Sender::WindowXA11y);
    if (options.wineSizes.count(size) > 0) senders.push_back(Sender::WindowWine);
    if (!options.programs.windowCandidate.empty()) senders.push_back(Sender::WindowCandidate);
  }
  return senders;
}

Figures Measure(BenchOptions& options, const std::vector<Payload>& payloads) {
  Figures figures;
  figures.machine = Machine();
  figures.loadBefore = LoadAverage();
  const auto began = std::chrono::steady_clock::now();
  if (options.sections.count("paced")) {
    // The window's transfers draw on a display of their own.
    std::unique_ptr<XDisplay> display;
    if (!options.windowSizes.empty()) {
      display = std::make_unique<XDisplay>();
      options.programs.display = display->Name();
    }
    figures.paced = Paced(options, payloads);
    options.programs.display.clear();
  }
  if (options.sections.count("unpaced")) figures.unpaced = Unpaced(options, payloads);
  if (options.sections.count("wait")) figures.wait = Wait(options);
  if (options.sections.count("start")) figures.start = Start(options);
  if (options.sections.count("boards")) figures.boards = Boards(options, BoardPayload(payloads));
  if (options.sections.count("latency")) figures.latency = Latency(options, BoardPayload(payloads));
  if (options.sections.count("wine-start")) figures.wineStart = WineStart(options);
  if (options.sections.count("usb-model")) {
    figures.usbModel =
        MeasureUsbWriteModel(options.programs, MakePayload(options.programs, UsbModelFileBytes),
                             options.rounds, KELVARN_BENCH_USB_WRITE_MODEL);
  }
  if (options.sections.count("station")) {
    Progress("a station waiting with no board, twice " +
             std::to_string(StationWaitSeconds.count()) + " s ...");
    figures.stationWait =
        MeasureStationWait(options.programs.flash, options.programs.workDir, StationWaitSeconds);
  }
  figures.minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60;
  figures.loadAfter = LoadAverage();
  return figures;
}
