// What the figures must reach: one table, each goal's threshold written once. The report's
// verdicts and the goals table of docs/performance.md are both drawn from it.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class Bound {
  AtLeast,  // the figure may equal the threshold
  AtMost,
  Below,  // strictly less: "under"
  Holds,  // a yes (1) or no (0) figure; the threshold is not used
};

struct Goal {
  std::string key;       // how the measurements name it
  std::string name;      // what it is about, for a person
  std::string compared;  // which figures are set against the threshold
  Bound bound = Bound::AtLeast;
  double threshold = 0;
  // How its figures print: value x scale with that many decimals, then the unit.
  double scale = 1;
  int decimals = 4;
  std::string unit;
};

const std::vector<Goal>& Goals();
// Throws std::logic_error for a key the table lacks: a measurement naming a goal that is not
// there is the bench's own fault.
const Goal& GoalOf(const std::string& key);

bool Meets(const Goal& goal, double figure);
std::string ThresholdText(const Goal& goal);  // "at least 0.99", "under 32 MiB"
std::string FigureText(const Goal& goal, double figure);

// One figure of a goal as this run measured it, with what it was measured at ("256 KiB").
struct GoalFigure {
  std::string at;
  double value = 0;
};

struct GoalResult {
  GoalResult(std::string key_, std::vector<GoalFigure> figures_ = {}, std::string note_ = "")
      : key(std::move(key_)), figures(std::move(figures_)), note(std::move(note_)) {}

  std::string key;
  std::vector<GoalFigure> figures;
  std::string note;     // said after the figures, e.g. the same without the change it guards
  std::string failure;  // why the run that was to give the figure failed; missed then
};

// Met when nothing failed, there is a figure and every figure meets the goal.
bool Met(const GoalResult& result);

// The goals section: every goal of the table in its order, with its figures and verdict, or
// "not measured" when this run had none.
std::string GoalsTable(const std::vector<GoalResult>& results);
