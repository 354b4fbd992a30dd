#include "bench/BenchReport.h"

#include <cmath>
#include <sstream>

#include "bench/Stats.h"
#include "bench/SvgPlot.h"

namespace {

std::string SizeName(std::size_t size) {
  if (size % (1024 * 1024) == 0) return std::to_string(size / (1024 * 1024)) + " MiB";
  if (size % 1024 == 0) return std::to_string(size / 1024) + " KiB";
  return std::to_string(size) + " B";
}

std::string Joined(const std::string& text, const std::string& more) {
  return text.empty() ? more : text + ", " + more;
}

const std::vector<double>& RunsOf(const Runs& runs, Sender sender, std::size_t size) {
  static const std::vector<double> none;
  const auto found = runs.find({sender, size});
  return found == runs.end() ? none : found->second;
}

// Paired by round: the senders of one round ran back to back, under the same load.
double PairedIn(const Runs& runs, std::size_t size, Sender one, Sender other) {
  const std::vector<double>& ones = RunsOf(runs, one, size);
  const std::vector<double>& others = RunsOf(runs, other, size);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ones.size() && i < others.size(); ++i)
    ratios.push_back(ones[i] / others[i]);
  return Summarise(ratios).median;
}

class Writer {
 public:
  Writer(const BenchOptions& options, bool withPlots) : options_(options), withPlots_(withPlots) {}

  void Paced(const PacedFigures& paced);
  void Unpaced(const UnpacedFigures& unpaced);
  void Wait(const WaitFigures& wait);
  void Start(const StartFigures& start);
  void Boards(const BoardFigures& boards);
  void Latency(const LatencyFigures& latency);
  void WineStart(const std::vector<double>& seconds);
  void UsbModel(const UsbModelRuns& runs);
  void StationWait(const StationWaitFigures& station);

  Report Done(const Figures& figures) {
    Report report;
    report.markdown = "## Benchmark figures\n\nMachine: " + figures.machine +
                      ". Load average (1, 5, 15 min) before: " + figures.loadBefore +
                      "; after: " + figures.loadAfter + ". Measuring took " +
                      Fixed(figures.minutes, 1) + " min.\n" + out_.str() +
                      "\n### Goals\n\nEach goal's threshold, what it is compared with, and this "
                      "run's figures (bench/Goals.cpp holds the table).\n\n" +
                      GoalsTable(goals_);
    report.plots = plots_;
    report.goals = goals_;
    return report;
  }

 private:
  void AddPlot(const std::string& name, const Plot& plot) {
    if (!withPlots_) return;
    plots_.push_back({name, SvgOf(plot)});
    out_ << "\n![" << plot.title << "](" << name << ")\n";
  }
  GoalResult& Goal(const std::string& key) {
    GoalOf(key);  // a key the table lacks is the bench's own fault: throws
    goals_.push_back({key, {}, ""});
    return goals_.back();
  }

  const BenchOptions& options_;
  const bool withPlots_;
  std::ostringstream out_;
  std::vector<PlotFile> plots_;
  std::vector<GoalResult> goals_;
};

void Writer::Paced(const PacedFigures& paced) {
  const Runs& rates = paced.rates;
  const bool busy = !paced.busyRates.empty();
  auto& out = out_;
  out << "\n### 1, 2. Paced transfer (kelvarn-sim --paced)\n\n"
      << "File bytes per second from the first frame byte to EOT as the device saw them; median (least-greatest)\n"
      << "of the runs. Bound: " << BlockBytes << " bytes per " << FrameBytes + 1
      << " byte times at 115200 8N1 = " << Fixed(BoundBytesPerSecond, 1)
      << " B/s. The senders take turns, in a new order each round; \"loader / sender\" is the median of each\n"
      << "round's own ratio.\n\n"
      << "| File | Sender | Runs | B/s | Of the bound | Loader / sender |\n|---|---|---|---|---|---|\n";
  GoalResult reference{"paced-reference", {}, ""}, sx{"paced-sx", {}, ""};
  GoalResult wine{"wine", {}, ""}, busyWine{"wine-busy", {}, ""}, trace{"trace", {}, ""};
  GoalResult window{"window-qt", {}, ""}, wineWindow{"window-wine", {}, ""};
  std::string byteWriteCosts, flashShares, candidateShares;
  for (const std::size_t size : paced.sizes) {
    const auto ratio = [&](Sender one, Sender other) { return PairedIn(rates, size, one, other); };
    const auto paired = [&](Sender other) { return ratio(Sender::Loader, other); };
    const std::string at = SizeName(size);
    if (options_.byteWritesSizes.count(size) > 0) {
      byteWriteCosts =
          Joined(byteWriteCosts,
                 Fixed(ratio(Sender::ReferenceByteWrites, Sender::Reference), 4) + " at " + at);
    }
    for (const Sender sender : SendersOf(options_, size)) {
      const Summary rate = Summarise(RunsOf(rates, sender, size));
      out << "| " << at << " | " << SenderName(sender) << " | " << rate.runs << " | "
          << WithRange(rate, 0) << " | " << Fixed(rate.median / BoundBytesPerSecond, 4) << " | "
          << (sender == Sender::Loader ? "-" : Fixed(paired(sender), 4)) << " |\n";
    }
    if (options_.wineSizes.count(size) > 0) {
      wine.figures.push_back({at, ratio(Sender::LoaderWine, Sender::Loader)});
      if (busy) {
        for (const Sender sender : {Sender::Loader, Sender::LoaderWine}) {
          const Summary rate = Summarise(RunsOf(paced.busyRates, sender, size));
          out << "| " << at << " | " << SenderName(sender) << ", " << options_.busyCores
              << " cores busy | " << rate.runs << " | " << WithRange(rate, 0) << " | "
              << Fixed(rate.median / BoundBytesPerSecond, 4) << " | "
              << (sender == Sender::Loader
                      ? std::string("-")
                      : Fixed(PairedIn(paced.busyRates, size, Sender::Loader, Sender::LoaderWine),
                              4))
              << " |\n";
        }
        busyWine.figures.push_back(
            {at, PairedIn(paced.busyRates, size, Sender::LoaderWine, Sender::Loader)});
      }
    }
    if (options_.traceSizes.count(size) > 0) {
      trace.figures.push_back({at, ratio(Sender::FlashTrace, Sender::Flash)});
      flashShares =
          Joined(flashShares, Fixed(ratio(Sender::Flash, Sender::Loader), 4) + " at " + at);
    }
    if (options_.windowSizes.count(size) > 0) {
      for (const Sender qt : {Sender::WindowX, Sender::WindowXA11y})
        window.figures.push_back({SenderName(qt) + " " + at, ratio(qt, Sender::Reference)});
      if (!options_.programs.windowCandidate.empty()) {
        candidateShares =
            Joined(candidateShares,
                   Fixed(ratio(Sender::WindowX, Sender::WindowCandidate), 4) + " at " + at);
      }
      if (options_.wineSizes.count(size) > 0) {
        // Under Wine the device code alone is the measure: what the window adds to it.
        wineWindow.figures.push_back({at + " (of the reference " +
                                          Fixed(ratio(Sender::WindowWine, Sender::Reference), 4) +
                                          ")",
                                      ratio(Sender::WindowWine, Sender::LoaderWine)});
      }
    }
    reference.figures.push_back({at, paired(Sender::Reference)});
    sx.figures.push_back({at, paired(Sender::Sx)});
  }
  if (!byteWriteCosts.empty()) {
    out << "\nThe one-byte writes alone (reference-byte-writes / reference, per round): "
        << byteWriteCosts << ".\n";
  }

  // Each front end's rate by file size, under the line's bound.
  Plot plot{"Paced transfer: each sender's rate by file size",
            "file size",
            "file bytes per second (median)",
            {},
            {}};
  for (const std::size_t size : paced.sizes) plot.categories.push_back(SizeName(size));
  std::vector<Sender> plotted;
  for (const std::size_t size : paced.sizes) {
    for (const Sender sender : SendersOf(options_, size)) {
      if (std::find(plotted.begin(), plotted.end(), sender) == plotted.end())
        plotted.push_back(sender);
    }
  }
  for (const Sender sender : plotted) {
    PlotSeries series{SenderName(sender), {}};
    for (const std::size_t size : paced.sizes) {
      const std::vector<double>& runs = RunsOf(rates, sender, size);
      series.values.push_back(runs.empty() ? std::nan("") : Summarise(runs).median);
    }
    plot.series.push_back(series);
  }
  plot.series.push_back(
      {"line-rate bound", std::vector<double>(paced.sizes.size(), BoundBytesPerSecond), true});
  AddPlot("paced-rates.svg", plot);

  out << "\nWhere the rest goes: the line's idle time between the device's ACK and the next frame's first "
         "byte, per block, as the device saw it (all runs together); \"idle share\" is its sum over the "
         "time of the transfers.\n\n"
      << "| File | Sender | Blocks | Median, us | 90 %, us | 99 %, us | 99.9 %, us | Over 1 ms | Idle share |\n"
      << "|---|---|---|---|---|---|---|---|---|\n";
  for (const std::size_t size : paced.sizes) {
    for (const Sender sender : SendersOf(options_, size)) {
      const std::vector<double>& idle = RunsOf(paced.idles, sender, size);
      if (idle.empty()) continue;
      double sum = 0;
      std::size_t overOneMs = 0;
      for (const double micros : idle) {
        sum += micros;
        overOneMs += micros > 1000 ? 1 : 0;
      }
      double seconds = 0;
      for (const double run : RunsOf(paced.seconds, sender, size)) seconds += run;
      out << "| " << SizeName(size) << " | " << SenderName(sender) << " | " << idle.size() << " | "
          << Fixed(Percentile(idle, 0.5), 0) << " | " << Fixed(Percentile(idle, 0.9), 0) << " | "
          << Fixed(Percentile(idle, 0.99), 0) << " | " << Fixed(Percentile(idle, 0.999), 0) << " | "
          << overOneMs << " | " << Fixed(sum / 1e6 / seconds, 4) << " |\n";
    }
  }
  const auto shares = [](const GoalResult& result, bool withAt = true) {
    std::string text;
    for (const GoalFigure& figure : result.figures)
      text = Joined(text, Fixed(figure.value, 4) + (withAt ? " at " + figure.at : ""));
    return text;
  };
  goals_.push_back(reference);
  if (!wine.figures.empty()) {
    out << "\nThe Windows build under Wine (loader-wine: kelvarn-probe.exe's program, COM1 linked to the "
           "simulator's terminal) / the native loader, per round: "
        << shares(wine) << ".\n";
    goals_.push_back(wine);
  }
  if (!busyWine.figures.empty()) {
    out << "\nThe same with every core kept busy (" << options_.busyCores
        << " spinning processes of the bench's own, at its priority, through a second set of "
           "rounds of loader and loader-wine alone), loader-wine / loader, per round: "
        << shares(busyWine) << ".\n";
    busyWine.note = std::to_string(options_.busyCores) + " cores busy";
    goals_.push_back(busyWine);
  }
  if (!trace.figures.empty()) {
    out << "\nThe trace's cost: kelvarn-flash --trace FILE --quiet program (flash-trace) / the "
           "same without --trace (flash), per round: "
        << shares(trace)
        << ". The command line without a trace / the loader's device code: " << flashShares
        << ".\n";
    goals_.push_back(trace);
  }
  if (!window.figures.empty()) {
    std::string text;
    for (const GoalFigure& figure : window.figures) {
      const std::size_t space = figure.at.find(' ');
      text = Joined(text, figure.at.substr(0, space) + " " + Fixed(figure.value, 4) + " at " +
                              figure.at.substr(space + 1));
    }
    out << "\nThe Qt window on Xvfb (kelvarn-loader, COM1 and Program clicked and the file name typed by X "
           "input; window-xvfb: accessibility as the session has it, "
           "window-xvfb-a11y: on, over a session bus of its own) / the reference, "
           "per round: "
        << text << ".\n";
    goals_.push_back(window);
  }
  if (!candidateShares.empty()) {
    out << "\nwindow-xvfb / window-candidate (" << options_.programs.windowCandidate
        << "), per round: " << candidateShares << ".\n";
  }
  if (!wineWindow.figures.empty()) {
    out << "\nThe Windows window under Wine on Xvfb (window-wine: kelvarn-loader.exe, COM1 and Program clicked "
           "by X input) / the Windows build's device code under Wine (loader-wine), per round: "
        << shares(wineWindow) << ".\n";
    goals_.push_back(wineWindow);
  }
  goals_.push_back(sx);
}

void Writer::Unpaced(const UnpacedFigures& unpaced) {
  const Payload& fewer = unpaced.fewer;
  const Payload& more = unpaced.more;
  auto& out = out_;
  out << "\n### 2. Unpaced (kelvarn-sim without --paced): CPU and system calls per block\n\n"
      << "Per block: (figure at " << SizeName(more.size) << " - figure at " << SizeName(fewer.size)
      << ") / " << (more.Blocks() - fewer.Blocks())
      << " blocks, so that start-up and the commands drop out. CPU: user + "
      << "system time of the sender (wait4), medians of " << options_.cpuRounds
      << " interleaved runs. System "
      << "calls: strace -f -y; a poll before a read is shown on its own.\n\n"
      << "| Sender | CPU per block, us (user + system) | Unpaced B/s at " << SizeName(more.size)
      << " | Calls per block | Line writes | Bytes per line write | Line reads | Polls | File reads | Other calls |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
  std::map<Sender, double> cpuPerBlocks;
  for (const Sender sender : SendersOf(options_, 0)) {
    const auto perBlockOf = [&](const Runs& runs) {
      const double atFewer = Summarise(RunsOf(runs, sender, fewer.size)).median;
      const double atMore = Summarise(RunsOf(runs, sender, more.size)).median;
      const double blocks = static_cast<double>(more.Blocks() - fewer.Blocks());
      return blocks > 0 ? (atMore - atFewer) / blocks : atMore / static_cast<double>(more.Blocks());
    };
    const double cpuPerBlock = perBlockOf(unpaced.cpu);
    cpuPerBlocks[sender] = cpuPerBlock;
    // The kernel splits user from system time by sampling at its tick, which is too coarse
    // for a difference of two runs: the split is that of the larger run.
    const double userShare = Summarise(RunsOf(unpaced.user, sender, more.size)).median /
                             Summarise(RunsOf(unpaced.cpu, sender, more.size)).median;
    const double userPerBlock = cpuPerBlock * userShare;

    // Counts are exact; with several traced rounds each figure is their median.
    const std::vector<SyscallCounts>& counted = unpaced.perBlock.at(sender);
    const auto median = [&](auto field) {
      std::vector<double> values;
      for (const SyscallCounts& counts : counted) values.push_back(field(counts));
      return Summarise(values).median;
    };
    std::string others;
    for (const auto& [name, count] : counted.front().others) {
      others = Joined(others, name + " " + Fixed(count, 3));
    }
    out << "| " << SenderName(sender) << " | " << Fixed(cpuPerBlock * 1e6, 1) << " ("
        << Fixed(userPerBlock * 1e6, 1) << " + " << Fixed((cpuPerBlock - userPerBlock) * 1e6, 1)
        << ") | " << Fixed(Summarise(RunsOf(unpaced.rates, sender, more.size)).median, 0) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.Total(); }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.lineWrites; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.lineBytes / c.lineWrites; }), 2)
        << " | " << Fixed(median([](const SyscallCounts& c) { return c.lineReads; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.linePolls; }), 3) << " | "
        << Fixed(median([](const SyscallCounts& c) { return c.fileReads; }), 5) << " | "
        << (others.empty() ? "none" : others) << " |\n";
  }
  const SyscallCounts& ours = unpaced.perBlock.at(Sender::Loader).front();
  // Per block: the frame in one write, the answer, and a 4 KiB piece of the file every 32 blocks.
  const bool exact = ours.lineWrites == 1 && ours.lineBytes == FrameBytes && ours.lineReads == 1 &&
                     ours.linePolls <= 1 && ours.fileReads <= 1.0 / 32 + 1e-9 && ours.Others() == 0;
  Goal("calls").figures.push_back({"", exact ? 1.0 : 0.0});
  Goal("cpu").figures.push_back(
      {"", cpuPerBlocks[Sender::Loader] / cpuPerBlocks[Sender::Reference]});
}

void Writer::Wait(const WaitFigures& wait) {
  const Summary windowShare = Summarise(wait.window);
  const Summary headlessShare = Summarise(wait.headless);
  out_
      << "\n### 3. Waiting: CPU during a " << options_.waitSeconds << " s erase wait\n\n"
      << "CPU of all the process's threads (scheduler time, /proc/PID/task/*/schedstat) from \"$E\" until "
      << Fixed(Summarise(wait.span).median, 1) << " s later, over that span; " << options_.waitRuns
      << " runs of each, all side by side.\n\n"
      << "| Program | Runs | Share of one core |\n|---|---|---|\n"
      << "| kelvarn_ui window (bench-window, offscreen) | " << windowShare.runs << " | "
      << WithRange(windowShare, 4, 100) << " % |\n"
      << "| Device code without window (bench-loader-send) | " << headlessShare.runs << " | "
      << WithRange(headlessShare, 4, 100) << " % |\n";
  Goal("wait").figures.push_back({"", windowShare.median});
}

void Writer::Start(const StartFigures& start) {
  const Summary time = Summarise(start.seconds);
  const Summary peak = Summarise(start.peaks);
  const Summary appPeak = Summarise(start.appPeaks);
  out_
      << "\n### 4. Start-up on the offscreen platform\n\n"
      << "bench-window start does what app/main.cpp does and reports when every control has been painted; "
         "the clock starts just before the launch. One start first, not counted, so that the libraries are "
         "in the page cache.\n\n"
      << "| Program | Runs | Launch to window painted (ms) | Peak resident memory (MiB) |\n|---|---|---|---|\n"
      << "| bench-window start | " << time.runs << " | " << WithRange(time, 1, 1000) << " | "
      << WithRange(peak, 1, 1.0 / 1024) << " |\n"
      << "| kelvarn-loader, " << StartAppSettle.count() / 1000 << " s after launch (VmHWM) | "
      << appPeak.runs << " | - | " << WithRange(appPeak, 1, 1.0 / 1024) << " |\n";
}

void Writer::Boards(const BoardFigures& boards) {
  const double blocks = static_cast<double>(boards.payload.Blocks());
  const std::optional<BoardRun>& one = boards.runs.front().run;
  const auto cpuPerBlock = [blocks](int count, const BoardRun& run) {
    return run.cpuSeconds / count / blocks;
  };
  out_
      << "\n### 5. Many boards at once (kelvarn-flash --port A --port B ... --quiet program, "
      << SizeName(boards.payload.size) << " each, paced)\n\n"
      << "One command with a --port for each board, each board its own kelvarn-sim; every board's "
         "image checked byte for byte. The rate is the file over the command's whole run, start-up "
         "included, which ends with its slowest board. CPU: the command's and its children's "
         "(wait4). Peak memory: the whole command, every process of it together (however many "
         "threads each runs): the peaks (VmHWM) of all its processes added up, as /proc showed them "
         "every 20 ms, never below the tree's peak but for growth in a process's last 20 ms; "
         "\"at one look\" is the greatest sum of their resident sets seen at once.\n\n"
      << "| N | slowest board, B/s | over one board | CPU per block, us (mean) | over one board "
         "| processes | peak memory, MiB | at one look, MiB |\n|---|---|---|---|---|---|---|---|\n";
  Plot plot{"Many boards through one command, " + SizeName(boards.payload.size) + " each",
            "boards",
            "file bytes per second, slowest board",
            {},
            {}};
  PlotSeries slowest{"slowest board", {}};
  std::string failures;
  for (const BoardCount& count : boards.runs) {
    const std::string failed = !count.run ? count.failure
                               : !one     ? "one board's run, the measure, failed"
                                          : "";
    plot.categories.push_back(std::to_string(count.boards));
    if (!failed.empty()) {
      if (!count.run) {
        out_ << "| " << count.boards << " | failed | - | - | - | - | - | - |\n";
        failures += "\nThe command for " + std::to_string(count.boards) +
                    " boards failed: " + count.failure + "\n";
      }
      slowest.values.push_back(count.run ? count.run->bytesPerSecond : std::nan(""));
      const std::vector<std::string> keys =
          count.boards == 8    ? std::vector<std::string>{"boards-8", "boards-cpu"}
          : count.boards == 32 ? std::vector<std::string>{"boards-32", "boards-memory"}
                               : std::vector<std::string>{};
      for (const std::string& key : keys) Goal(key).failure = failed;
      if (count.run) {
        out_ << "| " << count.boards << " | " << Fixed(count.run->bytesPerSecond, 0)
             << " | - | - | - | " << count.run->processes << " | - | - |\n";
      }
      continue;
    }
    const BoardRun& run = *count.run;
    const double share = run.bytesPerSecond / one->bytesPerSecond;
    const double cpuShare = cpuPerBlock(count.boards, run) / cpuPerBlock(1, *one);
    out_ << "| " << count.boards << " | " << Fixed(run.bytesPerSecond, 0) << " | "
         << Fixed(share, 4) << " | " << Fixed(cpuPerBlock(count.boards, run) * 1e6, 1) << " | "
         << Fixed(cpuShare, 2) << " | " << run.processes << " | "
         << Fixed(static_cast<double>(run.peakKiB) / 1024, 1) << " | "
         << Fixed(static_cast<double>(run.simultaneousKiB) / 1024, 1) << " |\n";
    if (count.boards == 8) {
      Goal("boards-8").figures.push_back({"", share});
      Goal("boards-cpu").figures.push_back({"", cpuShare});
    }
    if (count.boards == 32) {
      Goal("boards-32").figures.push_back({"", share});
      GoalResult& memory = Goal("boards-memory");
      memory.figures.push_back({"", static_cast<double>(run.peakKiB) / 1024});
      memory.note = std::to_string(run.processes) + " processes";
    }
    slowest.values.push_back(run.bytesPerSecond);
  }
  out_ << failures;
  plot.series = {
      slowest,
      {"line-rate bound", std::vector<double>(boards.runs.size(), BoundBytesPerSecond), true}};
  AddPlot("boards.svg", plot);
}

void Writer::Latency(const LatencyFigures& latency) {
  out_ << "\n### 6. An adapter's latency timer (kelvarn-sim --latency-timer, "
       << SizeName(latency.payload.size)
       << ", one board)\n\n| latency timer | B/s | over no timer |\n|---|---|---|\n";
  const double none = latency.rates.front().second;
  for (const auto& [ms, rate] : latency.rates) {
    out_ << "| " << (ms == 0 ? std::string("none") : std::to_string(ms) + " ms") << " | "
         << Fixed(rate, 0) << " | " << Fixed(rate / none, 3) << " |\n";
  }
}

void Writer::WineStart(const std::vector<double>& seconds) {
  const Summary time = Summarise(seconds);
  out_
      << "\n### 7. Start-up of the Windows window under Wine (Xvfb)\n\n"
      << "kelvarn-window-driver.exe launches kelvarn-loader.exe (CreateProcess) and waits until its "
         "input is idle and its last control is there, i.e. the first paint is through; the clock "
         "runs from the driver's start command to its answer. One start first, not counted.\n\n"
      << "| Program | Runs | Launch to window ready (ms) |\n|---|---|---|\n"
      << "| kelvarn-loader.exe under Wine | " << time.runs << " | " << WithRange(time, 1, 1000)
      << " |\n";
}

void Writer::UsbModel(const UsbModelRuns& runs) {
  out_ << UsbModelTable(runs);
  goals_.push_back(UsbModelGoal(runs));
  AddPlot("usb-write-model.svg", UsbModelPlot(runs));
}

void Writer::StationWait(const StationWaitFigures& station) {
  out_ << "\n### A station waiting with no board\n\n"
       << "kelvarn-flash station on one port for " << Fixed(station.seconds, 0)
       << " s with no board in, then ended by SIGINT; its user + system time (wait4) over its "
          "whole life, as a share of one core.\n\n"
       << "| Port | Share of one core |\n|---|---|\n"
       << "| an adapter that is out (no device node) | " << Fixed(station.adapterOutShare * 100, 4)
       << " % |\n"
       << "| a fixed port, the board off (opens, ID unanswered) | "
       << Fixed(station.boardOffShare * 100, 4) << " % |\n";
  GoalResult& goal = Goal("station-wait");
  goal.figures.push_back({"adapter out", station.adapterOutShare});
  goal.figures.push_back({"board off", station.boardOffShare});
}

}  // namespace

Report WriteReport(const Figures& figures, const BenchOptions& options, bool withPlots) {
  Writer writer(options, withPlots);
  if (figures.paced) writer.Paced(*figures.paced);
  if (figures.unpaced) writer.Unpaced(*figures.unpaced);
  if (figures.wait) writer.Wait(*figures.wait);
  if (figures.start) writer.Start(*figures.start);
  if (figures.boards) writer.Boards(*figures.boards);
  if (figures.latency) writer.Latency(*figures.latency);
  if (figures.wineStart) writer.WineStart(*figures.wineStart);
  if (figures.usbModel) writer.UsbModel(*figures.usbModel);
  if (figures.stationWait) writer.StationWait(*figures.stationWait);
  return writer.Done(figures);
}
