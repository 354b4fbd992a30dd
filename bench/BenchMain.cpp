// kelvarn-bench: runs every measurement of the loader and prints the table (bench/run builds
// it and runs it). Each comparison is made in this one run with the senders interleaved, as
// the pseudo-terminals' latency drifts with the machine's load; figures are medians.
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/BoardRuns.h"
#include "bench/BusyCores.h"
#include "testkit/ChildProcess.h"
#include "bench/Stats.h"
#include "bench/SyscallCount.h"
#include "bench/TransferRuns.h"
#include "bench/UsbWriteModel.h"
#include "bench/WindowRuns.h"
#include "bench/WineRuns.h"

namespace {

// The senders of the transfer figures; the reference writing byte by byte only where asked,
// `size` 0 standing for the unpaced figures.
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

// What the figures must reach (the README lists the goals).
constexpr double ReferenceShareGoal = 0.99;
constexpr double WaitShareGoal = 0.005;
constexpr double WineShareGoal = 0.99;
constexpr double CpuShareGoal = 1.5;
constexpr double TraceShareGoal = 0.99;
constexpr std::chrono::milliseconds AppSettle{2000};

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

using Runs = std::map<std::pair<Sender, std::size_t>, std::vector<double>>;

struct Report {
  std::ostringstream table;
  std::vector<std::string> goals;
};

void Paced(const BenchOptions& options, const std::vector<Payload>& payloads, Report& report) {
  const std::size_t largest = payloads.back().size;
  const int rounds = std::max(options.rounds, options.largestRounds);
  Runs rates;
  Runs idles;  // every block's idle line time, all runs together
  Runs transferSeconds;
  for (int round = 0; round < rounds; ++round) {
    for (const Payload& payload : payloads) {
      const int wanted =
          payload.size == largest && payloads.size() > 1 ? options.largestRounds : options.rounds;
      if (round >= wanted) continue;
      for (const Sender sender : RoundOrder(options, payload.size, round)) {
        const TransferRun run = RunTransfer(options.programs, sender, payload, true);
        rates[{sender, payload.size}].push_back(run.bytesPerSecond);
        std::vector<double>& idle = idles[{sender, payload.size}];
        idle.insert(idle.end(), run.idleMicros.begin(), run.idleMicros.end());
        transferSeconds[{sender, payload.size}].push_back(run.seconds);
        Progress("paced " + SizeName(payload.size) + ", run " + std::to_string(round + 1) + "/" +
                 std::to_string(wanted) + ": " + SenderName(sender) + " " +
                 Fixed(run.bytesPerSecond, 0) + " B/s (" +
                 Fixed(run.bytesPerSecond / BoundBytesPerSecond, 4) + " of the bound)");
      }
    }
  }

  // The Windows build against the native loader again, every core kept busy by processes
  // of the bench's own: where Wine's extra round trips would show, if anywhere.
  Runs busyRates;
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
          busyRates[{sender, payload.size}].push_back(run.bytesPerSecond);
          Progress("paced " + SizeName(payload.size) + ", " + std::to_string(options.busyCores) +
                   " cores busy, run " + std::to_string(round + 1) + "/" +
                   std::to_string(options.rounds) + ": " + SenderName(sender) + " " +
                   Fixed(run.bytesPerSecond, 0) + " B/s");
        }
      }
    }
  }

  auto& out = report.table;
  out << "\n### 1, 2. Paced transfer (kelvarn-sim --paced)\n\n"
      << "File bytes per second from the first frame byte to EOT as the device saw them; median (least-greatest)\n"
      << "of the runs. Bound: 128 bytes per 133 byte times at 115200 8N1 = "
      << Fixed(BoundBytesPerSecond, 1)
      << " B/s. The senders take turns, in a new order each round; \"loader / sender\" is the median of each\n"
      << "round's own ratio.\n\n"
      << "| File | Sender | Runs | B/s | Of the bound | Loader / sender |\n|---|---|---|---|---|---|\n";
  bool referenceGoal = true;
  bool sxGoal = true;
  std::string referenceShares, sxShares;
  std::string byteWriteCosts;
  std::string wineShares;
  bool wineGoal = true;
  std::string busyWineShares;
  bool busyWineGoal = true;
  std::string traceShares;
  bool traceGoal = true;
  std::string flashShares;
  std::string windowShares;
  bool windowGoal = true;
  std::string wineWindowShares;
  bool wineWindowGoal = true;
  std::string candidateShares;
  for (const Payload& payload : payloads) {
    // Paired by round: the senders of one round ran back to back, under the same load.
    const auto pairedIn = [&](Runs& runs, Sender one, Sender other) {
      const std::vector<double>& ones = runs[{one, payload.size}];
      const std::vector<double>& others = runs[{other, payload.size}];
      std::vector<double> ratios;
      for (std::size_t i = 0; i < ones.size() && i < others.size(); ++i)
        ratios.push_back(ones[i] / others[i]);
      return Summarise(ratios).median;
    };
    const auto ratio = [&](Sender one, Sender other) { return pairedIn(rates, one, other); };
    const auto paired = [&](Sender other) { return ratio(Sender::Loader, other); };
    if (options.byteWritesSizes.count(payload.size) > 0) {
      byteWriteCosts += (byteWriteCosts.empty() ? "" : ", ") +
                        Fixed(ratio(Sender::ReferenceByteWrites, Sender::Reference), 4) + " at " +
                        SizeName(payload.size);
    }
    for (const Sender sender : SendersOf(options, payload.size)) {
      const Summary rate = Summarise(rates[{sender, payload.size}]);
      out << "| " << SizeName(payload.size) << " | " << SenderName(sender) << " | " << rate.runs
          << " | " << WithRange(rate, 0) << " | " << Fixed(rate.median / BoundBytesPerSecond, 4)
          << " | " << (sender == Sender::Loader ? "-" : Fixed(paired(sender), 4)) << " |\n";
    }
    if (options.wineSizes.count(payload.size) > 0) {
      const double wine = ratio(Sender::LoaderWine, Sender::Loader);
      wineGoal = wineGoal && wine >= WineShareGoal;
      wineShares +=
          (wineShares.empty() ? "" : ", ") + Fixed(wine, 4) + " at " + SizeName(payload.size);
      if (options.busyCores > 0 && anyWine) {
        for (const Sender sender : {Sender::Loader, Sender::LoaderWine}) {
          const Summary rate = Summarise(busyRates[{sender, payload.size}]);
          out << "| " << SizeName(payload.size) << " | " << SenderName(sender) << ", "
              << options.busyCores << " cores busy | " << rate.runs << " | " << WithRange(rate, 0)
              << " | " << Fixed(rate.median / BoundBytesPerSecond, 4) << " | "
              << (sender == Sender::Loader
                      ? std::string("-")
                      : Fixed(pairedIn(busyRates, Sender::Loader, Sender::LoaderWine), 4))
              << " |\n";
        }
        const double busyWine = pairedIn(busyRates, Sender::LoaderWine, Sender::Loader);
        busyWineGoal = busyWineGoal && busyWine >= WineShareGoal;
        busyWineShares += (busyWineShares.empty() ? "" : ", ") + Fixed(busyWine, 4) + " at " +
                          SizeName(payload.size);
      }
    }
    if (options.traceSizes.count(payload.size) > 0) {
      const double trace = ratio(Sender::FlashTrace, Sender::Flash);
      traceGoal = traceGoal && trace >= TraceShareGoal;
      traceShares +=
          (traceShares.empty() ? "" : ", ") + Fixed(trace, 4) + " at " + SizeName(payload.size);
      flashShares += (flashShares.empty() ? "" : ", ") +
                     Fixed(ratio(Sender::Flash, Sender::Loader), 4) + " at " +
                     SizeName(payload.size);
    }
    if (options.windowSizes.count(payload.size) > 0) {
      for (const Sender window : {Sender::WindowX, Sender::WindowXA11y}) {
        const double share = ratio(window, Sender::Reference);
        windowGoal = windowGoal && share >= ReferenceShareGoal;
        windowShares += (windowShares.empty() ? "" : ", ") + SenderName(window) + " " +
                        Fixed(share, 4) + " at " + SizeName(payload.size);
      }
      if (!options.programs.windowCandidate.empty()) {
        candidateShares += (candidateShares.empty() ? "" : ", ") +
                           Fixed(ratio(Sender::WindowX, Sender::WindowCandidate), 4) + " at " +
                           SizeName(payload.size);
      }
      if (options.wineSizes.count(payload.size) > 0) {
        // Under Wine the device code alone is the measure: what the window adds to it.
        const double share = ratio(Sender::WindowWine, Sender::LoaderWine);
        wineWindowGoal = wineWindowGoal && share >= ReferenceShareGoal;
        wineWindowShares += (wineWindowShares.empty() ? "" : ", ") + Fixed(share, 4) + " at " +
                            SizeName(payload.size) + " (of the reference " +
                            Fixed(ratio(Sender::WindowWine, Sender::Reference), 4) + ")";
      }
    }
    const double ofReference = paired(Sender::Reference);
    const double ofSx = paired(Sender::Sx);
    referenceGoal = referenceGoal && ofReference >= ReferenceShareGoal;
    sxGoal = sxGoal && ofSx >= 1.0;
    referenceShares += (referenceShares.empty() ? "" : ", ") + Fixed(ofReference, 4);
    sxShares += (sxShares.empty() ? "" : ", ") + Fixed(ofSx, 4);
  }
  if (!byteWriteCosts.empty()) {
    out << "\nThe one-byte writes alone (reference-byte-writes / reference, per round): "
        << byteWriteCosts << ".\n";
  }
  out << "\nWhere the rest goes: the line's idle time between the device's ACK and the next frame's first "
         "byte, per block, as the device saw it (all runs together); \"idle share\" is its sum over the "
         "time of the transfers.\n\n"
      << "| File | Sender | Blocks | Median, us | 90 %, us | 99 %, us | 99.9 %, us | Over 1 ms | Idle share |\n"
      << "|---|---|---|---|---|---|---|---|---|\n";
  for (const Payload& payload : payloads) {
    for (const Sender sender : SendersOf(options, payload.size)) {
      const std::vector<double>& idle = idles[{sender, payload.size}];
      if (idle.empty()) continue;
      double sum = 0;
      std::size_t overOneMs = 0;
      for (const double micros : idle) {
        sum += micros;
        overOneMs += micros > 1000 ? 1 : 0;
      }
      double seconds = 0;
      for (const double run : transferSeconds[{sender, payload.size}]) seconds += run;
      out << "| " << SizeName(payload.size) << " | " << SenderName(sender) << " | " << idle.size()
          << " | " << Fixed(Percentile(idle, 0.5), 0) << " | " << Fixed(Percentile(idle, 0.9), 0)
          << " | " << Fixed(Percentile(idle, 0.99), 0) << " | " << Fixed(Percentile(idle, 0.999), 0)
          << " | " << overOneMs << " | " << Fixed(sum / 1e6 / seconds, 4) << " |\n";
    }
  }
  report.goals.push_back(std::string("Loader at least 0.99 of the reference: ") +
                         (referenceGoal ? "met" : "MISSED") + " (" + referenceShares + ")");
  if (!wineShares.empty()) {
    out << "\nThe Windows build under Wine (loader-wine: kelvarn-probe.exe's program, COM1 linked to the "
           "simulator's terminal) / the native loader, per round: "
        << wineShares << ".\n";
    report.goals.push_back(
        std::string("Windows build under Wine at least 0.99 of the native loader: ") +
        (wineGoal ? "met" : "MISSED") + " (" + wineShares + ")");
  }
  if (!busyWineShares.empty()) {
    out << "\nThe same with every core kept busy (" << options.busyCores
        << " spinning processes of the bench's own, at its priority, through a second set of "
           "rounds of loader and loader-wine alone), loader-wine / loader, per round: "
        << busyWineShares << ".\n";
    report.goals.push_back(std::string("Windows build under Wine at least 0.99 of the native "
                                       "loader with ") +
                           std::to_string(options.busyCores) + " cores kept busy: " +
                           (busyWineGoal ? "met" : "MISSED") + " (" + busyWineShares + ")");
  }
  if (!traceShares.empty()) {
    out << "\nThe trace's cost: kelvarn-flash --trace FILE --quiet program (flash-trace) / the "
           "same without --trace (flash), per round: "
        << traceShares
        << ". The command line without a trace / the loader's device code: " << flashShares
        << ".\n";
    report.goals.push_back(std::string("kelvarn-flash with --trace at least 0.99 of it without: ") +
                           (traceGoal ? "met" : "MISSED") + " (" + traceShares + ")");
  }
  if (!windowShares.empty()) {
    out << "\nThe Qt window on Xvfb (kelvarn-loader, COM1 and Program clicked and the file name typed by X "
           "input; window-xvfb: accessibility as the session has it, "
           "window-xvfb-a11y: on, over a session bus of its own) / the reference, "
           "per round: "
        << windowShares << ".\n";
    report.goals.push_back(
        std::string(
            "Qt window on Xvfb, accessibility off and on, at least 0.99 of the reference: ") +
        (windowGoal ? "met" : "MISSED") + " (" + windowShares + ")");
  }
  if (!candidateShares.empty()) {
    out << "\nwindow-xvfb / window-candidate (" << options.programs.windowCandidate
        << "), per round: " << candidateShares << ".\n";
  }
  if (!wineWindowShares.empty()) {
    out << "\nThe Windows window under Wine on Xvfb (window-wine: kelvarn-loader.exe, COM1 and Program clicked "
           "by X input) / the Windows build's device code under Wine (loader-wine), per round: "
        << wineWindowShares << ".\n";
    report.goals.push_back(
        std::string(
            "Windows window under Wine at least 0.99 of the Windows build's device code: ") +
        (wineWindowGoal ? "met" : "MISSED") + " (" + wineWindowShares + ")");
  }
  report.goals.push_back(std::string("Loader at least sx: ") + (sxGoal ? "met" : "MISSED") + " (" +
                         sxShares + ")");
}

void Unpaced(const BenchOptions& options, const std::vector<Payload>& payloads, Report& report) {
  // The two smallest sizes: what a block costs shows as well, and one unpaced megabyte of
  // one-byte writes takes the better part of ten seconds.
  const Payload& fewer = payloads.front();
  const Payload& more = payloads.size() > 1 ? payloads[1] : payloads.front();
  Runs cpu;
  Runs user;
  Runs rates;
  for (int round = 0; round < options.cpuRounds; ++round) {
    for (const Payload* payload : {&fewer, &more}) {
      for (const Sender sender : RoundOrder(options, 0, round)) {
        const TransferRun run = RunTransfer(options.programs, sender, *payload, false);
        cpu[{sender, payload->size}].push_back(run.cpuSeconds);
        user[{sender, payload->size}].push_back(run.userSeconds);
        rates[{sender, payload->size}].push_back(run.bytesPerSecond);
      }
    }
    Progress("unpaced CPU, round " + std::to_string(round + 1) + "/" +
             std::to_string(options.cpuRounds) + " done");
  }

  std::map<Sender, std::vector<SyscallCounts>> perBlock;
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
      perBlock[sender].push_back(extra > 0 ? PerBlock(counts[fewer.size], counts[more.size], extra)
                                           : PerBlock(SyscallCounts{}, counts[more.size],
                                                      static_cast<double>(more.Blocks())));
    }
    Progress("system calls, round " + std::to_string(round + 1) + "/" +
             std::to_string(options.straceRounds) + " done");
  }

  auto& out = report.table;
  out << "\n### 2. Unpaced (kelvarn-sim without --paced): CPU and system calls per block\n\n"
      << "Per block: (figure at " << SizeName(more.size) << " - figure at " << SizeName(fewer.size)
      << ") / " << (more.Blocks() - fewer.Blocks())
      << " blocks, so that start-up and the commands drop out. CPU: user + "
      << "system time of the sender (wait4), medians of " << options.cpuRounds
      << " interleaved runs. System "
      << "calls: strace -f -y; a poll before a read is shown on its own.\n\n"
      << "| Sender | CPU per block, us (user + system) | Unpaced B/s at " << SizeName(more.size)
      << " | Calls per block | Line writes | Bytes per line write | Line reads | Polls | File reads | Other calls |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
  std::map<Sender, double> cpuPerBlocks;
  for (const Sender sender : SendersOf(options, 0)) {
    const auto perBlockOf = [&](Runs& runs) {
      const double atFewer = Summarise(runs[{sender, fewer.size}]).median;
      const double atMore = Summarise(runs[{sender, more.size}]).median;
      const double blocks = static_cast<double>(more.Blocks() - fewer.Blocks());
      return blocks > 0 ? (atMore - atFewer) / blocks : atMore / static_cast<double>(more.Blocks());
    };
    const double cpuPerBlock = perBlockOf(cpu);
    cpuPerBlocks[sender] = cpuPerBlock;
    // The kernel splits user from system time by sampling at its tick, which is too coarse
    // for a difference of two runs: the split is that of the larger run.
    const double userShare =
        Summarise(user[{sender, more.size}]).median / Summarise(cpu[{sender, more.size}]).median;
    const double userPerBlock = cpuPerBlock * userShare;

    // Counts are exact; with several traced rounds each figure is their median.
    const auto median = [&](auto field) {
      std::vector<double> values;
      for (const SyscallCounts& counts : perBlock[sender]) values.push_back(field(counts));
      return Summarise(values).median;
    };
    std::string others;
    for (const auto& [name, count] : perBlock[sender].front().others) {
      others += (others.empty() ? "" : ", ") + name + " " + Fixed(count, 3);
    }
    out << "| " << SenderName(sender) << " | " << Fixed(cpuPerBlock * 1e6, 1) << " ("
        << Fixed(userPerBlock * 1e6, 1) << " + " << Fixed((cpuPerBlock - userPerBlock) * 1e6, 1)
        << ") | " << Fixed(Summarise(rates[{sender, more.size}]).median, 0) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.Total(); }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.lineWrites; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.lineBytes / c.lineWrites; }), 2)
        << " | " << Fixed(median([](const SyscallCounts& c) { return c.lineReads; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.linePolls; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.fileReads; }), 5) << " | "
        << (others.empty() ? "none" : others) << " |\n";
  }
  const SyscallCounts& ours = perBlock[Sender::Loader].front();
  // Per block: the frame in one write, the answer, and a 4 KiB piece of the file every 32 blocks.
  const bool exact = ours.lineWrites == 1 && ours.lineBytes == 132 && ours.lineReads == 1 &&
                     ours.linePolls <= 1 && ours.fileReads <= 1.0 / 32 + 1e-9 && ours.Others() == 0;
  report.goals.push_back(
      std::string(
          "Loader: one write of the whole 132-byte frame and one ACK read (with its poll) per "
          "block, the file read at most once per 4 KiB, nothing else: ") +
      (exact ? "met" : "MISSED"));
  const double cpuShare = cpuPerBlocks[Sender::Loader] / cpuPerBlocks[Sender::Reference];
  report.goals.push_back(std::string("Loader's CPU per block at most 1.5 times the reference's: ") +
                         (cpuShare <= CpuShareGoal ? "met" : "MISSED") + " (" + Fixed(cpuShare, 2) +
                         " times)");
}

void Wait(const BenchOptions& options, Report& report) {
  const Payload small = MakePayload(options.programs, 4096);
  std::vector<Waiter> waiters(static_cast<std::size_t>(options.waitRuns), Waiter::Window);
  waiters.insert(waiters.end(), static_cast<std::size_t>(options.waitRuns), Waiter::Headless);
  Progress("erase waits of " + std::to_string(options.waitSeconds) + " s, " +
           std::to_string(waiters.size()) + " side by side ...");
  const std::vector<WaitRun> runs =
      RunWaits(options.programs, waiters, std::chrono::seconds(options.waitSeconds), small);

  std::vector<double> window, headless, span;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    (waiters[i] == Waiter::Window ? window : headless).push_back(runs[i].Share());
    span.push_back(runs[i].spanSeconds);
  }
  const Summary windowShare = Summarise(window);
  const Summary headlessShare = Summarise(headless);
  auto& out = report.table;
  out << "\n### 3. Waiting: CPU during a " << options.waitSeconds << " s erase wait\n\n"
      << "CPU of all the process's threads (scheduler time, /proc/PID/task/*/schedstat) from \"$E\" until "
      << Fixed(Summarise(span).median, 1) << " s later, over that span; " << options.waitRuns
      << " runs of each, all side by side.\n\n"
      << "| Program | Runs | Share of one core |\n|---|---|---|\n"
      << "| kelvarn_ui window (bench-window, offscreen) | " << windowShare.runs << " | "
      << WithRange(windowShare, 4, 100) << " % |\n"
      << "| Device code without window (bench-loader-send) | " << headlessShare.runs << " | "
      << WithRange(headlessShare, 4, 100) << " % |\n";
  report.goals.push_back(std::string("Window at most 0.5 % of one core while waiting: ") +
                         (windowShare.median <= WaitShareGoal ? "met" : "MISSED") + " (" +
                         Fixed(windowShare.median * 100, 4) + " %)");
}

void Start(const BenchOptions& options, Report& report) {
  RunStart(
      options.programs);  // the first start reads the libraries from the disk; the others do not
  std::vector<double> seconds, peaks, appPeaks;
  for (int run = 0; run < options.startRuns; ++run) {
    const StartRun start = RunStart(options.programs);
    seconds.push_back(start.secondsToPainted);
    peaks.push_back(static_cast<double>(start.peakRssKiB));
    appPeaks.push_back(static_cast<double>(RunAppPeakKiB(options.programs, AppSettle)));
  }
  Progress("start-up done");
  const Summary time = Summarise(seconds);
  const Summary peak = Summarise(peaks);
  const Summary appPeak = Summarise(appPeaks);
  auto& out = report.table;
  out << "\n### 4. Start-up on the offscreen platform\n\n"
      << "bench-window start does what app/main.cpp does and reports when every control has been painted; "
         "the clock starts just before the launch. One start first, not counted, so that the libraries are "
         "in the page cache.\n\n"
      << "| Program | Runs | Launch to window painted (ms) | Peak resident memory (MiB) |\n|---|---|---|---|\n"
      << "| bench-window start | " << time.runs << " | " << WithRange(time, 1, 1000) << " | "
      << WithRange(peak, 1, 1.0 / 1024) << " |\n"
      << "| kelvarn-loader, " << AppSettle.count() / 1000 << " s after launch (VmHWM) | "
      << appPeak.runs << " | - | " << WithRange(appPeak, 1, 1.0 / 1024) << " |\n";
}

// The boards and latency figures program 256 KiB where that size is measured at all.
const Payload& BoardPayload(const std::vector<Payload>& payloads) {
  for (const Payload& payload : payloads) {
    if (payload.size == 256 * 1024) return payload;
  }
  return payloads.back();
}

constexpr double BoardsShareGoal = 0.97;

void Boards(const BenchOptions& options, const Payload& payload, Report& report) {
  const std::size_t blocks = payload.Blocks();
  double single = 0;
  auto& out = report.table;
  out << "\n### 5. Many boards at once (kelvarn-flash --port A --port B ... --quiet program, "
      << SizeName(payload.size) << " each, paced)\n\n"
      << "One command with a --port for each board, each board its own kelvarn-sim; every board's "
         "image checked byte for byte. The rate is the file over the command's whole run, start-up "
         "included, which ends with its slowest board; one board runs in the command's own "
         "process, several each in a child of it. CPU: the command's and its children's.\n\n"
      << "| N | slowest board, B/s | over one board | CPU per block, us (mean) |\n|---|---|---|---|\n";
  double shareAtMost = 0;
  for (const int boards : {1, 2, 4, 8}) {
    const BoardRun run = RunBoards(options.programs.flash, options.programs.workDir, payload,
                                   boards, std::chrono::microseconds(0));
    if (boards == 1) single = run.bytesPerSecond;
    const double share = run.bytesPerSecond / single;
    if (boards == 8) shareAtMost = share;
    Progress("boards " + std::to_string(boards) + ": slowest " + Fixed(run.bytesPerSecond, 0) +
             " B/s");
    out << "| " << boards << " | " << Fixed(run.bytesPerSecond, 0) << " | " << Fixed(share, 4)
        << " | " << Fixed(run.cpuSeconds / boards / static_cast<double>(blocks) * 1e6, 1) << " |\n";
  }
  report.goals.push_back(std::string("Slowest of 8 boards at least 0.97 of one: ") +
                         (shareAtMost >= BoardsShareGoal ? "met" : "MISSED") + " (" +
                         Fixed(shareAtMost, 4) + ")");
}

void Latency(const BenchOptions& options, const Payload& payload, Report& report) {
  auto& out = report.table;
  out << "\n### 6. An adapter's latency timer (kelvarn-sim --latency-timer, "
      << SizeName(payload.size)
      << ", one board)\n\n| latency timer | B/s | over no timer |\n|---|---|---|\n";
  double none = 0;
  for (const int ms : {0, 1, 16}) {
    const double rate = RunBoards(options.programs.flash, options.programs.workDir, payload, 1,
                                  std::chrono::milliseconds(ms))
                            .bytesPerSecond;
    if (ms == 0) none = rate;
    Progress("latency timer " + std::to_string(ms) + " ms: " + Fixed(rate, 0) + " B/s");
    out << "| " << (ms == 0 ? std::string("none") : std::to_string(ms) + " ms") << " | "
        << Fixed(rate, 0) << " | " << Fixed(rate / none, 3) << " |\n";
  }
}

void WineStart(const BenchOptions& options, Report& report) {
  WineWindowStarts starts;
  starts.Next();  // the first start reads Wine's libraries from the disk; the others do not
  std::vector<double> seconds;
  for (int run = 0; run < options.startRuns; ++run) seconds.push_back(starts.Next());
  Progress("Wine start-up done");
  const Summary time = Summarise(seconds);
  report.table
      << "\n### 7. Start-up of the Windows window under Wine (Xvfb)\n\n"
      << "kelvarn-window-driver.exe launches kelvarn-loader.exe (CreateProcess) and waits until its "
         "input is idle and its last control is there, i.e. the first paint is through; the clock "
         "runs from the driver's start command to its answer. One start first, not counted.\n\n"
      << "| Program | Runs | Launch to window ready (ms) |\n|---|---|---|\n"
      << "| kelvarn-loader.exe under Wine | " << time.runs << " | " << WithRange(time, 1, 1000)
      << " |\n";
}

std::string MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvarn-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // strace shows resolved paths; so must we.
  return std::filesystem::canonical(pattern).string();
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  try {
    options = ParseBenchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "kelvarn-bench: " << error.what() << "\nTry 'kelvarn-bench --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << BenchUsage();
    return 0;
  }
  options.programs.loader = KELVARN_BENCH_LOADER;
  options.programs.reference = KELVARN_BENCH_REFERENCE;
  options.programs.window = KELVARN_BENCH_WINDOW;
  options.programs.app = KELVARN_BENCH_APP;
  options.programs.flash = KELVARN_BENCH_FLASH;
  std::sort(options.sizes.begin(), options.sizes.end());
  // The simulator's threads inherit this: its answers go out when they are due, not up to
  // the default 50 us later, which would be noise on every block.
  if (::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0)
    std::perror("kelvarn-bench: PR_SET_TIMERSLACK");

  try {
    const bool ownWorkDir = options.programs.workDir.empty();
    if (ownWorkDir) options.programs.workDir = MakeWorkDir();
    std::vector<Payload> payloads;
    for (const std::size_t size : options.sizes)
      payloads.push_back(MakePayload(options.programs, size));

    Report report;
    const std::string loadBefore = LoadAverage();
    const auto began = std::chrono::steady_clock::now();
    if (options.sections.count("paced")) {
      // The window's transfers draw on a display of their own.
      std::unique_ptr<XDisplay> display;
      if (!options.windowSizes.empty()) {
        display = std::make_unique<XDisplay>();
        options.programs.display = display->Name();
      }
      Paced(options, payloads, report);
      options.programs.display.clear();
    }
    if (options.sections.count("unpaced")) Unpaced(options, payloads, report);
    if (options.sections.count("wait")) Wait(options, report);
    if (options.sections.count("start")) Start(options, report);
    if (options.sections.count("boards")) Boards(options, BoardPayload(payloads), report);
    if (options.sections.count("latency")) Latency(options, BoardPayload(payloads), report);
    if (options.sections.count("wine-start")) WineStart(options, report);
    if (options.sections.count("usb-model")) {
      const UsbModelFigures usb =
          MeasureUsbWriteModel(options.programs, MakePayload(options.programs, UsbModelFileBytes),
                               options.rounds, KELVARN_BENCH_USB_WRITE_MODEL);
      report.table << usb.table;
      report.goals.insert(report.goals.end(), usb.goals.begin(), usb.goals.end());
    }
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60;

    std::cout << "## Benchmark figures\n\n"
              << "Machine: " << Machine() << ". Load average (1, 5, 15 min) before: " << loadBefore
              << "; after: " << LoadAverage() << ". Measuring took " << Fixed(minutes, 1)
              << " min.\n"
              << report.table.str() << "\n### Goals\n\n";
    for (const std::string& goal : report.goals) std::cout << "- " << goal << "\n";
    if (ownWorkDir) std::filesystem::remove_all(options.programs.workDir);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "kelvarn-bench: " << error.what() << "\n(logs in " << options.programs.workDir
              << ")\n";
    return 1;
  }
}
