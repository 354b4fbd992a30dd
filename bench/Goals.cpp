#include "bench/Goals.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bench/Stats.h"

namespace {

Goal Make(std::string key, std::string name, std::string compared, Bound bound, double threshold,
          double scale = 1, int decimals = 4, std::string unit = "") {
  return {std::move(key), std::move(name), std::move(compared), bound, threshold,
          scale,          decimals,        std::move(unit)};
}

}  // namespace

const std::vector<Goal>& Goals() {
  static const std::vector<Goal> goals = {
      Make("paced-reference", "Paced loader against the reference",
           "loader / reference, the median of each round's own ratio, at each size", Bound::AtLeast,
           0.99),
      Make("paced-sx", "Paced loader against sx", "loader / sx, as above", Bound::AtLeast, 1.0),
      Make("calls", "System calls per block",
           "the loader's: one write of the whole 132-byte frame, one ACK read (with its poll), the "
           "file read at most once per 4 KiB, nothing else",
           Bound::Holds, 1, 1, 0),
      Make("cpu", "CPU per block", "the loader's CPU per block / the reference's, unpaced",
           Bound::AtMost, 1.5, 1, 2, " times"),
      Make("usb-model", "Through a USB adapter's write completion",
           "loader / reference under the USB write model with no latency timer", Bound::AtLeast,
           0.97),
      Make("wait", "CPU while waiting",
           "the window's share of one core through the erase wait (bench-window, offscreen)",
           Bound::AtMost, 0.005, 100, 4, " %"),
      Make("boards-8", "Eight boards at once",
           "one kelvarn-flash command for 8 boards: its slowest board's rate / one board's",
           Bound::AtLeast, 0.97),
      Make("boards-32", "32 boards at once", "the same for 32 boards", Bound::AtLeast, 0.97),
      Make("boards-cpu", "CPU per block per board, 8 boards",
           "the command's CPU per block per board with 8 boards / with one", Bound::AtMost, 1.2, 1,
           2, " times"),
      Make("boards-memory", "Memory for 32 boards",
           "peak resident memory of the whole kelvarn-flash command for 32 boards, all its "
           "processes together",
           Bound::Below, 32, 1, 1, " MiB"),
      Make("window-qt", "Qt window through X input",
           "window-xvfb / reference and window-xvfb-a11y / reference (accessibility off, on)",
           Bound::AtLeast, 0.99),
      Make("window-wine", "Windows window through X input", "window-wine / loader-wine",
           Bound::AtLeast, 0.99),
      Make("wine", "The Windows build under Wine", "loader-wine / loader", Bound::AtLeast, 0.99),
      Make("wine-busy", "The Windows build under Wine, every core busy",
           "loader-wine / loader with --busy-cores spinning processes", Bound::AtLeast, 0.99),
      Make("trace", "kelvarn-flash's trace", "flash-trace / flash (the trace on / off)",
           Bound::AtLeast, 0.99),
      Make("station-wait", "A station waiting",
           "kelvarn-flash station's share of one core with no board in (an adapter out, a "
           "fixed port's board off)",
           Bound::Below, 0.01, 100, 4, " %"),
  };
  return goals;
}

const Goal& GoalOf(const std::string& key) {
  for (const Goal& goal : Goals()) {
    if (goal.key == key) return goal;
  }
  throw std::logic_error("no goal named " + key);
}

bool Meets(const Goal& goal, double figure) {
  switch (goal.bound) {
    case Bound::AtLeast:
      return figure >= goal.threshold;
    case Bound::AtMost:
      return figure <= goal.threshold;
    case Bound::Below:
      return figure < goal.threshold;
    case Bound::Holds:
      return figure == 1;
  }
  return false;
}

std::string FigureText(const Goal& goal, double figure) {
  if (goal.bound == Bound::Holds) return figure == 1 ? "yes" : "no";
  return Fixed(figure * goal.scale, goal.decimals) + goal.unit;
}

std::string ThresholdText(const Goal& goal) {
  // The threshold with as many decimals as it needs, not the figures' count.
  std::string number = Fixed(goal.threshold * goal.scale, 6);
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') number.pop_back();
  number += goal.unit;
  switch (goal.bound) {
    case Bound::AtLeast:
      return "at least " + number;
    case Bound::AtMost:
      return "at most " + number;
    case Bound::Below:
      return "under " + number;
    case Bound::Holds:
      return "holds";
  }
  return number;
}

bool Met(const GoalResult& result) {
  const Goal& goal = GoalOf(result.key);
  return result.failure.empty() && !result.figures.empty() &&
         std::all_of(result.figures.begin(), result.figures.end(),
                     [&goal](const GoalFigure& figure) { return Meets(goal, figure.value); });
}

std::string GoalsTable(const std::vector<GoalResult>& results) {
  std::string out = "| Goal | Compared | Threshold | This run | |\n|---|---|---|---|---|\n";
  for (const Goal& goal : Goals()) {
    const auto result = std::find_if(results.begin(), results.end(),
                                     [&goal](const GoalResult& r) { return r.key == goal.key; });
    std::string figures;
    if (result != results.end()) {
      for (const GoalFigure& figure : result->figures) {
        figures += (figures.empty() ? "" : ", ") + FigureText(goal, figure.value) +
                   (figure.at.empty() ? "" : " at " + figure.at);
      }
      if (!result->note.empty()) figures += (figures.empty() ? "" : "; ") + result->note;
      if (!result->failure.empty()) figures += (figures.empty() ? "" : "; ") + result->failure;
    }
    const bool measured =
        result != results.end() && (!result->figures.empty() || !result->failure.empty());
    out += "| " + goal.name + " | " + goal.compared + " | " + ThresholdText(goal) + " | " +
           (measured ? figures : "-") + " | " +
           (measured ? (Met(*result) ? "met" : "MISSED") : "not measured") + " |\n";
  }
  return out;
}
