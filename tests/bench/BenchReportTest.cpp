// The report's goals table and its plots: a verdict on the wrong side of its threshold, or a
// plot a browser cannot read, would pass a missed goal or lose a figure without a word.
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Goals.h"
#include "bench/SvgPlot.h"

namespace {

struct Verdict {
  std::string name;
  std::string key;
  double figure;
  bool met;
};

void PrintTo(const Verdict& c, std::ostream* out) { *out << c.name; }

class GoalVerdict : public ::testing::TestWithParam<Verdict> {};

TEST_P(GoalVerdict, FallsOnTheRightSideOfItsThreshold) {
  const Verdict& row = GetParam();
  GoalResult result{row.key, {{"", row.figure}}, ""};
  EXPECT_EQ(Met(result), row.met) << ThresholdText(GoalOf(row.key));
}

const Verdict Verdicts[] = {
    {"PacedReferenceAtItsThreshold", "paced-reference", 0.99, true},
    {"PacedReferenceJustBelow", "paced-reference", 0.9899, false},
    {"EightBoardsAtItsThreshold", "boards-8", 0.97, true},
    {"EightBoardsJustBelow", "boards-8", 0.9699, false},
    {"ThirtyTwoBoardsAtItsThreshold", "boards-32", 0.97, true},
    {"ThirtyTwoBoardsJustBelow", "boards-32", 0.9699, false},
    {"BoardsCpuAtItsThreshold", "boards-cpu", 1.2, true},
    {"BoardsCpuJustOver", "boards-cpu", 1.2001, false},
    {"MemoryJustUnder", "boards-memory", 31.99, true},
    {"MemoryAtItsThresholdIsNotUnder", "boards-memory", 32, false},
    {"CpuAtItsThreshold", "cpu", 1.5, true},
    {"WaitJustOver", "wait", 0.00501, false},
    {"CallsHold", "calls", 1, true},
    {"CallsDoNotHold", "calls", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, GoalVerdict, ::testing::ValuesIn(Verdicts),
                         [](const auto& row) { return row.param.name; });

TEST(GoalTable, KeysAreUniqueAndThresholdsReadAsWritten) {
  std::set<std::string> keys;
  for (const Goal& goal : Goals()) EXPECT_TRUE(keys.insert(goal.key).second) << goal.key;
  EXPECT_EQ(ThresholdText(GoalOf("paced-reference")), "at least 0.99");
  EXPECT_EQ(ThresholdText(GoalOf("boards-cpu")), "at most 1.2 times");
  EXPECT_EQ(ThresholdText(GoalOf("boards-memory")), "under 32 MiB");
  EXPECT_EQ(ThresholdText(GoalOf("wait")), "at most 0.5 %");
  EXPECT_THROW(GoalOf("no-such-goal"), std::logic_error);
}

TEST(GoalTable, EveryFigureMustMeetAndNoneIsNotMet) {
  EXPECT_FALSE(Met({"paced-reference", {}, ""}));
  EXPECT_FALSE(Met({"paced-reference", {{"32 KiB", 1.01}, {"256 KiB", 0.98}}, ""}));
  EXPECT_TRUE(Met({"paced-reference", {{"32 KiB", 1.01}, {"256 KiB", 0.995}}, ""}));
}

TEST(GoalTable, AFailedRunMissesItsGoalAndSaysWhy) {
  GoalResult memory{"boards-memory"};
  memory.failure = "the command failed: board 7";
  EXPECT_FALSE(Met(memory));
  memory.figures.push_back({"", 1.0});
  EXPECT_FALSE(Met(memory)) << "a figure from before the failure does not make it met";
  const std::string table = GoalsTable({memory});
  const std::size_t row = table.find("| Memory for 32 boards |");
  ASSERT_NE(row, std::string::npos) << table;
  EXPECT_NE(table.find("the command failed: board 7 | MISSED |", row), std::string::npos) << table;
}

TEST(GoalTable, TableNamesEveryGoalWithItsVerdict) {
  const std::string table =
      GoalsTable({{"boards-8", {{"", 0.9}}, ""}, {"cpu", {{"", 1.02}}, "a note"}});
  const auto rowOf = [&table](const std::string& name) {
    const std::size_t at = table.find("| " + name + " |");
    return at == std::string::npos ? std::string() : table.substr(at, table.find('\n', at) - at);
  };
  for (const Goal& goal : Goals()) EXPECT_NE(rowOf(goal.name), "") << goal.name;
  EXPECT_NE(rowOf("Eight boards at once").find("| 0.9000 | MISSED |"), std::string::npos) << table;
  EXPECT_NE(rowOf("CPU per block").find("| 1.02 times; a note | met |"), std::string::npos)
      << table;
  EXPECT_NE(rowOf("Memory for 32 boards").find("| - | not measured |"), std::string::npos) << table;
}

// What a reader of the SVG finds: each series' name and its points, in document order.
struct ReadSeries {
  QString name;
  std::vector<std::pair<double, double>> points;
  int circles = 0;
};

std::vector<ReadSeries> ReadPlot(const std::string& svg, QString& error) {
  QXmlStreamReader xml(QString::fromStdString(svg));
  std::vector<ReadSeries> series;
  bool inSeries = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == QLatin1String("g") &&
          xml.attributes().value(QLatin1String("class")) == QLatin1String("series")) {
        series.emplace_back();
        inSeries = true;
      } else if (inSeries && name == QLatin1String("title")) {
        series.back().name = xml.readElementText();
      } else if (inSeries && name == QLatin1String("polyline")) {
        const QString points = xml.attributes().value(QLatin1String("points")).toString();
        for (const QString& point : points.split(' ', Qt::SkipEmptyParts)) {
          const QStringList xy = point.split(',');
          series.back().points.emplace_back(xy.value(0).toDouble(), xy.value(1).toDouble());
        }
      } else if (inSeries && name == QLatin1String("circle")) {
        ++series.back().circles;
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
      inSeries = false;
    }
  }
  error = xml.hasError() ? xml.errorString() : QString();
  return series;
}

TEST(SvgPlot, WellFormedWithEverySeriesAndItsPoints) {
  const double none = std::nan("");
  const Plot plot{"Rates <by> size & more",
                  "file size",
                  "B/s",
                  {"8 KiB", "32 KiB", "256 KiB"},
                  {{"loader", {10500, 10800, 10700}},
                   {"window \"a<b\" & c", {none, 10600, 10650}},
                   {"bound", {11087, 11087, 11087}, true}}};
  QString error;
  const std::vector<ReadSeries> series = ReadPlot(SvgOf(plot), error);
  ASSERT_EQ(error, QString()) << SvgOf(plot);
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].name, QString("loader"));
  EXPECT_EQ(series[1].name, QString("window \"a<b\" & c"));
  EXPECT_EQ(series[0].points.size(), 3u);
  EXPECT_EQ(series[1].points.size(), 2u) << "no point where the series has no figure";
  EXPECT_EQ(series[1].circles, 2);
  // Left to right by category, and a greater figure higher up (a smaller y).
  EXPECT_LT(series[0].points[0].first, series[0].points[1].first);
  EXPECT_EQ(series[1].points[0].first, series[0].points[1].first);
  EXPECT_GT(series[0].points[0].second, series[0].points[1].second);
  EXPECT_GT(series[0].points[1].second, series[2].points[1].second);
  EXPECT_LT(series[1].points[0].second, series[0].points[0].second);
}

TEST(SvgPlot, RefusesASeriesWithoutOneFigurePerCategory) {
  const Plot plot{"t", "x", "y", {"1", "2"}, {{"short", {1.0}}}};
  EXPECT_THROW(SvgOf(plot), std::invalid_argument);
}

}  // namespace
