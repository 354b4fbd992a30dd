#include "bench/UsbWriteModel.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "bench/Stats.h"

namespace {

constexpr double LoaderShareGoal = 0.97;
constexpr int LatencyTimersMs[] = {0, 1, 16};

std::string TimerName(int ms) { return ms == 0 ? "none" : std::to_string(ms) + " ms"; }

std::string FileSize(std::size_t size) {
  if (size % 1024 == 0) return std::to_string(size / 1024) + " KiB";
  return std::to_string(size) + " B";
}

}  // namespace

UsbModelFigures MeasureUsbWriteModel(const Programs& programs, const Payload& payload, int rounds,
                                     const std::string& writeShim) {
  const std::vector<Sender> senders = {Sender::Loader, Sender::ReferenceByteWrites,
                                       Sender::Reference};
  // Per latency timer and sender, every round's rate (0 for a failed run) and the failures.
  std::map<std::pair<int, Sender>, std::vector<double>> rates;
  std::map<std::pair<int, Sender>, std::vector<std::string>> failures;
  for (int round = 0; round < rounds; ++round) {
    for (const int ms : LatencyTimersMs) {
      std::vector<Sender> order = senders;
      std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()),
                  order.end());
      for (const Sender sender : order) {
        const AdapterModel adapter{writeShim, std::chrono::milliseconds(ms)};
        std::cerr << "USB write model, latency timer " << TimerName(ms) << ", run " << round + 1
                  << "/" << rounds << ": " << SenderName(sender) << " ";
        try {
          const TransferRun run = RunTransfer(programs, sender, payload, true, {}, adapter);
          rates[{ms, sender}].push_back(run.bytesPerSecond);
          std::cerr << Fixed(run.bytesPerSecond, 0) << " B/s" << std::endl;
        } catch (const std::runtime_error& error) {
          // A byte-by-byte sender makes 133 timed waits a block; on a busy machine one of
          // them may come so late that the device gives up. Counted, and the rest goes on.
          failures[{ms, sender}].push_back(error.what());
          rates[{ms, sender}].push_back(0);
          std::cerr << "failed: " << error.what() << std::endl;
        }
      }
    }
  }

  // Paired by round: the senders of one round ran back to back, under the same load.
  const auto ratio = [&](int ms, Sender one, Sender other) {
    const std::vector<double>& ones = rates[{ms, one}];
    const std::vector<double>& others = rates[{ms, other}];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ones.size() && i < others.size(); ++i) {
      if (ones[i] > 0 && others[i] > 0) ratios.push_back(ones[i] / others[i]);
    }
    return ratios.empty() ? 0.0 : Summarise(ratios).median;
  };
  const auto succeeded = [&](int ms, Sender sender) {
    std::vector<double> done;
    for (const double rate : rates[{ms, sender}]) {
      if (rate > 0) done.push_back(rate);
    }
    return done;
  };

  std::ostringstream out;
  out << "\n### 8. A USB adapter's write completion (bench-usb-write-model.so, kelvarn-sim --paced)\n\n"
      << "Each write call to the terminal completes only at the next 1 ms tick of the monotonic "
         "clock, as a synchronous write through a USB serial adapter waits for the next USB frame; "
         "the simulator's latency timer holds the device's answers as an adapter's would. "
      << FileSize(payload.size)
      << ", file bytes per second as the device saw them; median (least-greatest) of the runs, the "
         "senders taking turns; \"/ reference\" is the median of each round's own ratio.\n\n"
      << "| Latency timer | Sender | Runs | B/s | Of the bound | / reference |\n"
      << "|---|---|---|---|---|---|\n";
  for (const int ms : LatencyTimersMs) {
    for (const Sender sender : senders) {
      const std::vector<double> done = succeeded(ms, sender);
      const std::size_t failed = failures[{ms, sender}].size();
      out << "| " << TimerName(ms) << " | " << SenderName(sender) << " | " << done.size()
          << (failed > 0 ? " (" + std::to_string(failed) + " failed)" : std::string()) << " | ";
      if (done.empty()) {
        out << "- | - | - |\n";
        continue;
      }
      const Summary rate = Summarise(done);
      out << WithRange(rate, 0) << " | " << Fixed(rate.median / BoundBytesPerSecond, 4) << " | "
          << (sender == Sender::Reference ? "-" : Fixed(ratio(ms, sender, Sender::Reference), 4))
          << " |\n";
    }
  }

  for (const auto& [key, whys] : failures) {
    for (const std::string& why : whys) {
      out << "\nFailed run, latency timer " << TimerName(key.first) << ": " << why << "\n";
    }
  }

  UsbModelFigures figures;
  figures.table = out.str();
  const double share = ratio(0, Sender::Loader, Sender::Reference);
  figures.goals.push_back(
      "Under the USB write model with no latency timer, the loader at least 0.97 of the "
      "reference: " +
      std::string(share >= LoaderShareGoal ? "met" : "MISSED") + " (" + Fixed(share, 4) +
      "; one write per byte: " +
      Fixed(ratio(0, Sender::ReferenceByteWrites, Sender::Reference), 4) + ")");
  return figures;
}
