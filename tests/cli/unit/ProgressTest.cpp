// The transfer's bar on stderr: its drawing, the plain lines a log gets, the redraws a
// terminal gets, and the time left.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "cli/Flash.h"

namespace {

struct BarCase {
  const char* name;
  int percent;
  int width;
  std::string bar;
};

void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }

class Bar : public ::testing::TestWithParam<BarCase> {};

TEST_P(Bar, FillsItsShare) {
  EXPECT_EQ(ProgressBar(GetParam().percent, GetParam().width), GetParam().bar);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bar,
    ::testing::Values(BarCase{"Empty", 0, 40, "[" + std::string(40, '.') + "] 0%"},
                      BarCase{"Full", 100, 40, "[" + std::string(40, '#') + "] 100%"},
                      BarCase{"Part", 42, 40,
                              "[" + std::string(16, '#') + std::string(24, '.') + "] 42%"},
                      BarCase{"RoundedDown", 99, 10, "[#########.] 99%"},
                      BarCase{"Narrow", 50, 4, "[##..] 50%"}),
    [](const auto& row) { return std::string(row.param.name); });

struct TimeLeftCase {
  const char* name;
  int done;
  int total;
  double elapsed;
  std::string text;
};

void PrintTo(const TimeLeftCase& c, std::ostream* out) { *out << c.name; }

class Left : public ::testing::TestWithParam<TimeLeftCase> {};

TEST_P(Left, AtTheRateSoFar) {
  const TimeLeftCase& c = GetParam();
  EXPECT_EQ(TimeLeft(c.done, c.total, c.elapsed), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Left,
    ::testing::Values(TimeLeftCase{"NothingDoneYet", 0, 10, 5.0, ""},
                      TimeLeftCase{"NoTimeYet", 5, 10, 0.0, ""},
                      TimeLeftCase{"AllDone", 10, 10, 5.0, ""},
                      TimeLeftCase{"MoreDoneThanTotal", 11, 10, 5.0, ""},
                      TimeLeftCase{"Seconds", 5, 10, 4.5, "0:05 left"},
                      TimeLeftCase{"RoundedUpNeverZero", 9, 10, 0.9, "0:01 left"},
                      TimeLeftCase{"Minutes", 1, 61, 1.0, "1:01 left"},
                      TimeLeftCase{"Hours", 1, 3601, 1.0, "1:00:01 left"},
                      TimeLeftCase{"JustUnderAnHour", 1, 3599, 1.0, "59:59 left"},
                      TimeLeftCase{"AnHourRoundedUp", 1, 3600, 1.0, "1:00:00 left"}),
    [](const auto& row) { return std::string(row.param.name); });

// A log or a pipe: one line per tenth passed, each once, whatever steps the bar takes.
struct PlainCase {
  const char* name;
  std::vector<std::pair<int, int>> shown;  // position, maximum
  int lastTenth;                           // lines for 10% .. lastTenth * 10%
};

void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class PlainLog : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainLog, LinePerTenth) {
  std::ostringstream err;
  ProgressOutput progress(err, false);
  for (const auto& [position, maximum] : GetParam().shown) progress.Show(position, maximum);
  progress.EndLine();
  std::string expected;
  for (int tenth = 1; tenth <= GetParam().lastTenth; ++tenth) {
    expected += "Progress: " + std::to_string(tenth * 10) + "%\n";
  }
  EXPECT_EQ(err.str(), expected);
}

std::vector<std::pair<int, int>> Blocks(int from, int to, int maximum) {
  std::vector<std::pair<int, int>> shown;
  for (int position = from; position <= to; ++position) shown.emplace_back(position, maximum);
  return shown;
}

std::vector<std::pair<int, int>> ThenZero(std::vector<std::pair<int, int>> shown, int maximum) {
  shown.emplace_back(0, maximum);
  return shown;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainLog,
    ::testing::Values(PlainCase{"ManyBlocks", ThenZero(Blocks(1, 2049, 2049), 2049), 10},
                      PlainCase{"ThreeBlocksJumpTenths", ThenZero(Blocks(1, 3, 3), 3), 10},
                      PlainCase{"HalfWay", Blocks(1, 5, 10), 5},
                      PlainCase{"JustUnderATenth", {{19, 100}}, 1},
                      PlainCase{"ZeroAtTheEndIsTheWholeFile", {{1, 10}, {0, 10}}, 10},
                      PlainCase{"ZeroAloneIsTheWholeFile", {{0, 0}}, 10},
                      PlainCase{"NoMaximumShowsNothing", {{5, 0}, {3, -1}}, 0},
                      PlainCase{"BeyondTheMaximumIsFull", {{12, 10}}, 10},
                      PlainCase{"FullThenZeroAddsNothing", {{10, 10}, {0, 10}}, 10}),
    [](const auto& row) { return std::string(row.param.name); });

// What a terminal shows of the text: carriage returns go back to the line's start and write
// over it; the lines as they stand at the end, without the blanks at their ends.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  // A blanked end shows nothing.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

TEST(TerminalBar, RedrawnInPlaceOnlyWhenItChanges) {
  std::ostringstream err;
  ProgressOutput progress(err, true);
  // The first block starts the clock, and the last leaves no time: no "left" on either.
  progress.Show(1, 2);
  progress.Show(2, 2);
  progress.Show(0, 2);
  EXPECT_EQ(err.str(), "\r" + ProgressBar(50) + "\r" + ProgressBar(100) + "\n");
}

TEST(TerminalBar, SameDrawingWrittenOnce) {
  std::ostringstream err;
  ProgressOutput progress(err, true);
  progress.Show(1, 1000);
  const std::string first = err.str();
  // Time passes between blocks, so the time left is drawn from here on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  progress.Show(2, 1000);
  const std::string second = err.str().substr(first.size());
  EXPECT_EQ(first, "\r" + ProgressBar(0));
  EXPECT_TRUE(std::regex_match(second, std::regex("\r\\[\\.+\\] 0%  [0-9:]+ left"))) << second;
}

TEST(TerminalBar, ZeroAtTheEndDrawsTheWholeFileAndEndsTheLine) {
  std::ostringstream err;
  ProgressOutput progress(err, true);
  progress.Show(1, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  progress.Show(2, 4);
  progress.Show(0, 4);
  // The time left drew a longer line than the last one: nothing of it may stay standing.
  EXPECT_EQ(Screen(err.str()), (std::vector<std::string>{ProgressBar(100), ""})) << err.str();
  EXPECT_NE(err.str().find(" left"), std::string::npos) << err.str();
  // Ended once: output after it starts on a line of its own, and no empty line follows.
  progress.EndLine();
  EXPECT_EQ(err.str().back(), '\n');
  EXPECT_EQ(err.str().find('\n'), err.str().size() - 1);
}

TEST(TerminalBar, EndLineOnlyAfterADrawing) {
  std::ostringstream err;
  ProgressOutput progress(err, true);
  progress.EndLine();
  EXPECT_EQ(err.str(), "");
  progress.Show(3, 0);
  progress.EndLine();
  EXPECT_EQ(err.str(), "");
  progress.Show(1, 10);
  progress.EndLine();
  EXPECT_EQ(err.str(), "\r" + ProgressBar(10) + "\n");
}

}  // namespace
