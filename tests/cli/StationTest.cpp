// station FILE: boards put in and taken out as on a production line. A board is a
// kelvarn-sim program behind a link that exists while it runs (the port comes and goes, as
// a USB adapter's device node does), or a simulator on a fixed pseudo-terminal that stops
// answering (a board powered off on an RS-232 port). On both builds where the part runs.
#include <signal.h>

#include <filesystem>
#include <set>

#include "testkit/ChildProcess.h"
#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "tests/cli/JsonLines.h"

#ifndef KELVARN_SIM_PATH
#error "the build defines KELVARN_SIM_PATH"
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Far beyond what any step takes on a loaded machine, Wine included: only a hang meets it.
constexpr milliseconds EventLimit = seconds(60);

// A board put in: kelvarn-sim behind `link` until Remove (or the end of the object), its
// image written to `image` once the transfer ended.
class BoardBehindLink {
 public:
  BoardBehindLink(const std::string& link, const std::string& image,
                  const std::vector<std::string>& options = {"--delay", "ERASE=0"}) {
    LaunchPlan plan;
    plan.argv = {KELVARN_SIM_PATH, "--link", link, "--image", image, "--code", TestBootCode};
    plan.argv.insert(plan.argv.end(), options.begin(), options.end());
    plan.output = ChildStream::Pipe();
    sim_ = std::make_unique<ChildProcess>(plan);
    // The terminal's path comes once the link is there.
    if (sim_->OutputLine(seconds(10)).empty())
      throw std::runtime_error("kelvarn-sim did not start");
  }
  ~BoardBehindLink() { Remove(); }
  BoardBehindLink(const BoardBehindLink&) = delete;
  BoardBehindLink& operator=(const BoardBehindLink&) = delete;

  // Taken out: the simulator ends, its link goes and its terminal hangs up.
  void Remove() {
    if (!sim_) return;
    sim_->Terminate();
    const std::optional<ChildExit> exit = sim_->Wait(seconds(10));
    EXPECT_TRUE(exit && exit->status == 0) << "kelvarn-sim did not end cleanly";
    sim_.reset();
  }

 private:
  std::unique_ptr<ChildProcess> sim_;
};

// A running station and every line of output read from it so far.
class Station {
 public:
  Station(const FlashRunner& runner, std::vector<std::string> args,
          ErrorOutput errors = ErrorOutput::Pipe)
      : process_(runner.Start(args, FlashEnvironment(), errors)) {}

  // Reads on until a line for which `wanted` holds, and returns it; fails the test and
  // returns "" when the output ends or the limit passes first.
  template <typename Wanted>
  std::string LineWhere(Wanted wanted, milliseconds limit = EventLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
      const std::string line = process_->OutputLine(std::max(left, milliseconds(1)));
      if (line.empty()) continue;
      lines.push_back(line);
      if (wanted(line)) return line;
    }
    ADD_FAILURE() << "not found in the station's output:\n" << Text();
    return "";
  }
  std::string Event(const std::string& event, milliseconds limit = EventLimit) {
    return LineWhere(
        [&event](const std::string& line) { return JsonField(line, "event") == event; }, limit);
  }
  std::string Line(const std::string& text, milliseconds limit = EventLimit) {
    return LineWhere([&text](const std::string& line) { return line == text; }, limit);
  }
  // Nothing for `time` that `unwanted` holds for: the lines read meanwhile are kept.
  template <typename Unwanted>
  bool QuietFor(Unwanted unwanted, milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
      const std::string line = process_->OutputLine(std::max(left, milliseconds(1)));
      if (line.empty()) continue;
      lines.push_back(line);
      if (unwanted(line)) return false;
    }
    return true;
  }

  void Signal(int number) { ASSERT_EQ(::kill(process_->Pid(), number), 0); }

  // To its end: the rest of the output joins the lines read.
  FlashResult End() {
    FlashResult result = WithUnixLineEnds(process_->Wait(EventLimit));
    for (const std::string& line : LinesOf(result.out)) lines.push_back(line);
    return result;
  }

  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  std::vector<std::string> lines;

 private:
  std::unique_ptr<FlashProcess> process_;
};

// Every line a JSON object with an event; every board's event carries its number, the
// others none; the totals last, once.
void ExpectStrictJson(const std::vector<std::string>& lines, int done, int failed) {
  ASSERT_FALSE(lines.empty());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    nlohmann::json object;
    ASSERT_NO_THROW(object = nlohmann::json::parse(lines[i])) << lines[i];
    ASSERT_TRUE(object.is_object()) << lines[i];
    ASSERT_TRUE(object.contains("event") && object["event"].is_string()) << lines[i];
    const std::string event = object["event"];
    if (event == "waiting") {
      EXPECT_TRUE(object["port"].is_string()) << lines[i];
      EXPECT_FALSE(object.contains("board")) << lines[i];
    } else if (event == "totals") {
      EXPECT_EQ(i, lines.size() - 1) << "the totals are not last";
      EXPECT_EQ(object["done"], done) << lines[i];
      EXPECT_EQ(object["failed"], failed) << lines[i];
    } else {
      EXPECT_TRUE(object.contains("board") && object["board"].is_number_integer()) << lines[i];
      EXPECT_TRUE(object["port"].is_string()) << lines[i];
    }
  }
  EXPECT_EQ(JsonEvents(lines, "totals").size(), 1U);
}

class StationBuilds : public ::testing::TestWithParam<FlashBackend> {
 protected:
  StationBuilds() : runner(GetParam()) {}

  // The PORT for a board behind `link`: the link's path, or a COM port that points at it.
  std::string PortFor(ComPort n, const std::string& link) const {
    return runner.AttachPort(n, link);
  }

  FlashRunner runner;
  TempDir files;
};

// Three boards one after another behind one path: each waited for, programmed byte-exact,
// seen to go; --count 3 ends the station with status 0.
TEST_P(StationBuilds, ThreeBoardsOneAfterAnotherBehindOnePath) {
  const std::string firmware = PatternBytes(9 * 128 + 17, 5);
  const std::string file = files.File("f.bin", firmware);
  const std::string link = files.Path("board");
  const std::string port = PortFor(5, link);
  Station station(runner,
                  {"--port", port, "--count", "3", "--json", "station", runner.PathArgument(file)});
  for (int board = 1; board <= 3; ++board) {
    station.Event("waiting");
    const std::string image = files.Path("image" + std::to_string(board));
    BoardBehindLink sim(link, image);
    const std::string end = station.Event("end");
    EXPECT_EQ(JsonField(end, "ok"), "true") << station.Text();
    EXPECT_EQ(JsonField(end, "board"), std::to_string(board)) << end;
    EXPECT_EQ(JsonField(end, "port"), port) << end;
    sim.Remove();
    EXPECT_EQ(FileText(image), FilledImage(firmware)) << "board " << board;
  }
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ExpectStrictJson(station.lines, 3, 0);
  // A waiting before each board and none after the last: the count was reached.
  EXPECT_EQ(JsonEvents(station.lines, "waiting").size(), 3U) << station.Text();
}

// Two ports at once, boards taken out and put back as each is done, until four: the boards
// overlap, each port's numbered in the order they began.
TEST_P(StationBuilds, TwoPortsAtOnceUntilFourBoards) {
  const std::string firmware = PatternBytes(20 * 128, 8);
  const std::string file = files.File("f.bin", firmware);
  const std::vector<std::string> links = {files.Path("left"), files.Path("right")};
  const std::vector<std::string> ports = {PortFor(5, links[0]), PortFor(6, links[1])};
  Station station(runner, {"--port", ports[0], "--port", ports[1], "--count", "4", "--json",
                           "station", runner.PathArgument(file)});
  // With the device's own erase time, the other board is well under way before one ends.
  std::vector<std::unique_ptr<BoardBehindLink>> sims(2);
  std::vector<std::string> images(2);
  int put = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    images[i] = files.Path("image" + std::to_string(++put));
    sims[i] = std::make_unique<BoardBehindLink>(links[i], images[i], std::vector<std::string>{});
  }
  std::set<std::string> boards;
  for (int ended = 0; ended < 4; ++ended) {
    const std::string end = station.Event("end");
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(JsonField(end, "ok"), "true") << station.Text();
    boards.insert(JsonField(end, "board").value_or(""));
    if (ended == 0) {
      // Both boards began before the first ended.
      std::set<std::string> begun;
      for (const std::string& line : JsonEvents(station.lines, "stage")) {
        begun.insert(JsonField(line, "port").value_or(""));
      }
      EXPECT_EQ(begun.size(), 2U) << "one board waited for the other:\n" << station.Text();
    }
    const std::size_t i = JsonField(end, "port") == ports[0] ? 0 : 1;
    sims[i]->Remove();
    EXPECT_EQ(FileText(images[i]), FilledImage(firmware)) << end;
    if (put < 4) {
      images[i] = files.Path("image" + std::to_string(++put));
      sims[i] = std::make_unique<BoardBehindLink>(links[i], images[i], std::vector<std::string>{});
    }
  }
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(boards, (std::set<std::string>{"1", "2", "3", "4"}));
  ExpectStrictJson(station.lines, 4, 0);
}

// A board that fails counts as failed and the station goes on with the next; the status is
// then the failed board's. People's lines: one per event, the port in front.
TEST_P(StationBuilds, AFailedBoardCountsAndTheNextIsProgrammed) {
  const std::string firmware = PatternBytes(6 * 128, 2);
  const std::string file = files.File("f.bin", firmware);
  const std::string link = files.Path("board");
  const std::string port = PortFor(5, link);
  Station station(runner, {"--port", port, "--count", "2", "station", runner.PathArgument(file)},
                  ErrorOutput::WithOutput);
  station.Line(port + ": waiting for a board");
  {
    BoardBehindLink failing(link, files.Path("bad"),
                            {"--delay", "ERASE=0", "--fault-at-block", "2"});
    station.Line(port + ": programming board 1 (KELVARN KFL-200, 1.02)");
    station.Line(port + ": failed: Programming failed");
  }
  station.Line(port + ": waiting for a board");
  const std::string image = files.Path("good");
  {
    BoardBehindLink good(link, image);
    station.Line(port + ": programming board 2 (KELVARN KFL-200, 1.02)");
    station.Line(port + ": done: KELVARN KFL-200, 1.02");
  }
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 1) << station.Text();
  EXPECT_EQ(FileText(image), FilledImage(firmware));
  EXPECT_EQ(station.lines.back(), "Boards: 1 done, 1 failed") << station.Text();
}

// A fixed port whose board stays in is not programmed again; once it stops answering ID (a
// board powered off) it counts as gone, and the next board that answers is programmed.
TEST_P(StationBuilds, AFixedPortsBoardIsGoneWhenItStopsAnsweringId) {
  KelvarnSim sim(QuickDevice());
  const std::string firmware = PatternBytes(4 * 128 + 1, 6);
  const std::string file = files.File("f.bin", firmware);
  const std::string port = runner.AttachPort(5, sim.SlavePath());
  Station station(runner,
                  {"--port", port, "--count", "2", "--json", "station", runner.PathArgument(file)});
  EXPECT_EQ(JsonField(station.Event("end"), "ok"), "true") << station.Text();
  sim.ClearLog();
  // Two looks for the gone board and more: the board answering, nothing begins.
  const auto anything = [](const std::string&) { return true; };
  EXPECT_TRUE(station.QuietFor(anything, seconds(3))) << station.Text();
  EXPECT_TRUE(sim.WaitForLines(1, seconds(10)));
  SimConfig off = QuickDevice();
  off.unanswered = {SimCommand::Id};
  sim.Configure(off);
  station.Event("waiting");
  sim.Configure(QuickDevice());
  const std::string end = station.Event("end");
  EXPECT_EQ(JsonField(end, "ok"), "true") << station.Text();
  EXPECT_EQ(JsonField(end, "board"), "2");
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sim.Image(), FilledImage(firmware));
  ExpectStrictJson(station.lines, 2, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, StationBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// Ctrl-C, as SIGINT to the process (under Wine a console's Ctrl-C cannot be sent to the
// program from here).
class StationCtrlC : public ::testing::Test {
 protected:
  StationCtrlC() : runner(FlashBackend::Native) {}
  FlashRunner runner;
  TempDir files;
};

// While waiting: the station ends at once, with the totals, 0 when all went well.
TEST_F(StationCtrlC, WhileWaitingEndsWithTheTotals) {
  const std::string firmware = PatternBytes(3 * 128, 1);
  const std::string link = files.Path("board");
  Station station(runner, {"--port", link, "station", files.File("f.bin", firmware)},
                  ErrorOutput::WithOutput);
  const std::string image = files.Path("image");
  {
    BoardBehindLink board(link, image);
    station.Line(link + ": done: KELVARN KFL-200, 1.02");
  }
  station.Line(link + ": waiting for a board");
  station.Signal(SIGINT);
  station.Line("Ctrl-C: ending the station");
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << station.Text();
  EXPECT_EQ(station.lines.back(), "Boards: 1 done, 0 failed") << station.Text();
  EXPECT_EQ(FileText(image), FilledImage(firmware));
}

// During a board's erase: the first says the board finishes, and it does; the second
// abandons it, recorded as stopped.
struct CtrlCCase {
  const char* name;
  int presses;
  int status;
  const char* endOk;
  int done;
  int failed;
};

class StationCtrlCDuringErase : public StationCtrlC,
                                public ::testing::WithParamInterface<CtrlCCase> {};

TEST_P(StationCtrlCDuringErase, BoardInProgress) {
  const CtrlCCase& row = GetParam();
  const std::string firmware = PatternBytes(5 * 128, 4);
  const std::string link = files.Path("board");
  Station station(runner, {"--port", link, "--json", "station", files.File("f.bin", firmware)},
                  ErrorOutput::WithOutput);
  const std::string image = files.Path("image");
  BoardBehindLink board(link, image, {"--delay", "ERASE=3000"});
  station.LineWhere([](const std::string& line) { return JsonField(line, "stage") == "erasing"; });
  station.Signal(SIGINT);
  station.Line("Ctrl-C: ending once " + link + "'s board is done; Ctrl-C again stops it");
  if (row.presses > 1) {
    station.Signal(SIGINT);
    station.Line("Ctrl-C again: stopping the boards in progress");
  }
  const std::string end = station.Event("end");
  EXPECT_EQ(JsonField(end, "ok"), row.endOk) << station.Text();
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, row.status) << station.Text();
  std::vector<std::string> json;
  for (const std::string& line : station.lines) {
    if (!line.empty() && line.front() == '{') json.push_back(line);
  }
  ExpectStrictJson(json, row.done, row.failed);
  if (row.presses == 1) {
    EXPECT_EQ(FileText(image), FilledImage(firmware));
  } else {
    EXPECT_EQ(JsonField(end, "text").value_or("").rfind("stopped by Ctrl-C", 0), 0U) << end;
    EXPECT_FALSE(std::filesystem::exists(image)) << "the abandoned board was programmed";
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, StationCtrlCDuringErase,
                         ::testing::Values(CtrlCCase{"OnceFinishesIt", 1, 0, "true", 1, 0},
                                           CtrlCCase{"TwiceAbandonsIt", 2, 1, "false", 0, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
