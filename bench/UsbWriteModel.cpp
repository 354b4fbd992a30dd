#include "bench/UsbWriteModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "bench/Stats.h"

namespace {

const std::vector<Sender> Senders = {Sender::Loader, Sender::ReferenceByteWrites,
                                     Sender::Reference};

std::string TimerName(int ms) { return ms == 0 ? "none" : std::to_string(ms) + " ms"; }

std::string FileSize(std::size_t size) {
  if (size % 1024 == 0) return std::to_string(size / 1024) + " KiB";
  return std::to_string(size) + " B";
}

std::vector<double> RatesOf(const UsbModelRuns& runs, int ms, Sender sender) {
  const auto found = runs.rates.find({ms, sender});
  return found == runs.rates.end() ? std::vector<double>{} : found->second;
}

// Paired by round: the senders of one round ran back to back, under the same load.
double Ratio(const UsbModelRuns& runs, int ms, Sender one, Sender other) {
  const std::vector<double> ones = RatesOf(runs, ms, one);
  const std::vector<double> others = RatesOf(runs, ms, other);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ones.size() && i < others.size(); ++i) {
    if (ones[i] > 0 && others[i] > 0) ratios.push_back(ones[i] / others[i]);
  }
  return ratios.empty() ? 0.0 : Summarise(ratios).median;
}

std::vector<double> Succeeded(const UsbModelRuns& runs, int ms, Sender sender) {
  std::vector<double> done;
  for (const double rate : RatesOf(runs, ms, sender)) {
    if (rate > 0) done.push_back(rate);
  }
  return done;
}

}  // namespace

UsbModelRuns MeasureUsbWriteModel(const Programs& programs, const Payload& payload, int rounds,
                                  const std::string& writeShim) {
  UsbModelRuns runs;
  runs.fileBytes = payload.size;
  for (int round = 0; round < rounds; ++round) {
    for (const int ms : UsbModelLatencyTimersMs) {
      std::vector<Sender> order = Senders;
      std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()),
                  order.end());
      for (const Sender sender : order) {
        const AdapterModel adapter{writeShim, std::chrono::milliseconds(ms)};
        std::cerr << "USB write model, latency timer " << TimerName(ms) << ", run " << round + 1
                  << "/" << rounds << ": " << SenderName(sender) << " ";
        try {
          const TransferRun run = RunTransfer(programs, sender, payload, true, {}, adapter);
          runs.rates[{ms, sender}].push_back(run.bytesPerSecond);
          std::cerr << Fixed(run.bytesPerSecond, 0) << " B/s" << std::endl;
        } catch (const std::runtime_error& error) {
          // A byte-by-byte sender makes 133 timed waits a block; on a busy machine one of
          // them may come so late that the device gives up. Counted, and the rest goes on.
          runs.failures[{ms, sender}].push_back(error.what());
          runs.rates[{ms, sender}].push_back(0);
          std::cerr << "failed: " << error.what() << std::endl;
        }
      }
    }
  }
  return runs;
}

std::string UsbModelTable(const UsbModelRuns& runs) {
  std::ostringstream out;
  out << "\n### 8. A USB adapter's write completion (bench-usb-write-model.so, kelvarn-sim --paced)\n\n"
      << "Each write call to the terminal completes only at the next 1 ms tick of the monotonic "
         "clock, as a synchronous write through a USB serial adapter waits for the next USB frame; "
         "the simulator's latency timer holds the device's answers as an adapter's would. "
      << FileSize(runs.fileBytes)
      << ", file bytes per second as the device saw them; median (least-greatest) of the runs, the "
         "senders taking turns; \"/ reference\" is the median of each round's own ratio.\n\n"
      << "| Latency timer | Sender | Runs | B/s | Of the bound | / reference |\n"
      << "|---|---|---|---|---|---|\n";
  for (const int ms : UsbModelLatencyTimersMs) {
    for (const Sender sender : Senders) {
      const std::vector<double> done = Succeeded(runs, ms, sender);
      const auto failures = runs.failures.find({ms, sender});
      const std::size_t failed = failures == runs.failures.end() ? 0 : failures->second.size();
      out << "| " << TimerName(ms) << " | " << SenderName(sender) << " | " << done.size()
          << (failed > 0 ? " (" + std::to_string(failed) + " failed)" : std::string()) << " | ";
      if (done.empty()) {
        out << "- | - | - |\n";
        continue;
      }
      const Summary rate = Summarise(done);
      out << WithRange(rate, 0) << " | " << Fixed(rate.median / BoundBytesPerSecond, 4) << " | "
          << (sender == Sender::Reference ? "-"
                                          : Fixed(Ratio(runs, ms, sender, Sender::Reference), 4))
          << " |\n";
    }
  }

  for (const auto& [key, whys] : runs.failures) {
    for (const std::string& why : whys) {
      out << "\nFailed run, latency timer " << TimerName(key.first) << ": " << why << "\n";
    }
  }
  return out.str();
}

GoalResult UsbModelGoal(const UsbModelRuns& runs) {
  GoalResult goal{"usb-model", {}, ""};
  // No pair of successful runs gives 0: missed, not left out.
  goal.figures.push_back({"", Ratio(runs, 0, Sender::Loader, Sender::Reference)});
  goal.note = "one write per byte: " +
              Fixed(Ratio(runs, 0, Sender::ReferenceByteWrites, Sender::Reference), 4);
  return goal;
}

Plot UsbModelPlot(const UsbModelRuns& runs) {
  Plot plot;
  plot.title = "Through the USB write model, " + FileSize(runs.fileBytes);
  plot.xLabel = "the adapter's latency timer";
  plot.yLabel = "file bytes per second (median)";
  for (const int ms : UsbModelLatencyTimersMs) plot.categories.push_back(TimerName(ms));
  for (const Sender sender : Senders) {
    PlotSeries series{
        SenderName(sender) + (sender == Sender::ReferenceByteWrites ? " (a write per byte)"
                                                                    : " (a write per frame)"),
        {}};
    for (const int ms : UsbModelLatencyTimersMs) {
      const std::vector<double> done = Succeeded(runs, ms, sender);
      series.values.push_back(done.empty() ? std::nan("") : Summarise(done).median);
    }
    plot.series.push_back(series);
  }
  plot.series.push_back(
      {"line-rate bound",
       std::vector<double>(std::size(UsbModelLatencyTimersMs), BoundBytesPerSecond), true});
  return plot;
}
