// station FILE: boards put in and taken out as on a production line. A board is a
// kelvarn-sim program behind a link that exists while it runs (the port comes and goes, as
// a USB adapter's device node does), or a simulator on a fixed pseudo-terminal that stops
// answering (a board powered off on an RS-232 port). On both builds where the part runs.
#include <signal.h>

#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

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
          ErrorOutput errors = ErrorOutput::Pipe,
          const EnvironmentChanges& environment = FlashEnvironment())
      : process_(runner.Start(args, environment, errors)) {}

  // Reads on until a line for which `wanted` holds, and returns it; fails the test and
  // returns "" when the output ends or the limit passes first.
  template <typename Wanted>
  std::string LineWhere(Wanted wanted, milliseconds limit = EventLimit) {
    if (std::optional<std::string> line = ReadFor(wanted, limit)) return *line;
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
    return !ReadFor(unwanted, time);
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
  // Reads lines, keeping each, until one for which `stop` holds (returned) or `time` passed.
  template <typename Stop>
  std::optional<std::string> ReadFor(Stop stop, milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
      const std::string line = process_->OutputLine(std::max(left, milliseconds(1)));
      if (line.empty()) continue;
      lines.push_back(line);
      if (stop(line)) return line;
    }
    return std::nullopt;
  }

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
  EXPECT_EQ(JsonEvents(station.lines, "identity").size(), 3U) << station.Text();
}

// --log: one line per board, each an attempt at programming; a log that cannot be opened
// stops the station before anything is sent.
TEST_P(StationBuilds, EveryBoardInTheLogAndAnUnopenableLogStopsIt) {
  KelvarnSim sim(QuickDevice());
  const std::string firmware = PatternBytes(2 * 128 + 3, 9);
  const std::string file = runner.PathArgument(files.File("f.bin", firmware));
  const std::string port = runner.AttachPort(5, sim.SlavePath());
  const std::string log = files.Path("boards.jsonl");

  Station refused(runner, {"--port", port, "--log", runner.PathArgument(files.path().string()),
                           "--json", "station", file});
  const FlashResult stopped = refused.End();
  EXPECT_EQ(stopped.exitStatus, 3) << stopped.err;
  EXPECT_EQ(sim.Received(), "") << "the station sent before its log was open";

  Station station(runner, {"--port", port, "--log", runner.PathArgument(log), "--count", "1",
                           "--json", "station", file});
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> records = LinesOf(FileText(log));
  ASSERT_EQ(records.size(), 1U) << FileText(log);
  EXPECT_EQ(JsonField(records[0], "command"), "program") << records[0];
  EXPECT_EQ(JsonField(records[0], "ok"), "true") << records[0];
  EXPECT_EQ(JsonField(records[0], "port"), port) << records[0];
}

// Two ports at once, each board taken out when done and the next put in once its port
// waits again (a board swapped faster than the station can look is the same board to it),
// until four: the boards overlap, numbered in the order they began.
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
  const auto putIn = [&](std::size_t i) {
    images[i] = files.Path("image" + std::to_string(++put));
    sims[i] = std::make_unique<BoardBehindLink>(links[i], images[i], std::vector<std::string>{});
  };
  putIn(0);
  putIn(1);
  std::set<std::string> boards;
  std::vector<bool> out(2, false);
  int ended = 0;
  while (ended < 4) {
    const std::string line = station.LineWhere([](const std::string& line) {
      const auto event = JsonField(line, "event");
      return event == "end" || event == "waiting";
    });
    ASSERT_FALSE(line.empty());
    const std::size_t i = JsonField(line, "port") == ports[0] ? 0 : 1;
    if (JsonField(line, "event") == "waiting") {
      if (out[i] && put < 4) putIn(i);
      out[i] = false;
      continue;
    }
    ++ended;
    EXPECT_EQ(JsonField(line, "ok"), "true") << station.Text();
    boards.insert(JsonField(line, "board").value_or(""));
    if (ended == 1) {
      // Both boards began before the first ended.
      std::set<std::string> begun;
      for (const std::string& stage : JsonEvents(station.lines, "stage")) {
        begun.insert(JsonField(stage, "port").value_or(""));
      }
      EXPECT_EQ(begun.size(), 2U) << "one board waited for the other:\n" << station.Text();
    }
    sims[i]->Remove();
    out[i] = true;
    EXPECT_EQ(FileText(images[i]), FilledImage(firmware)) << line;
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

// A board that is not the one expected is refused, counted as failed, and nothing after IV
// reaches it; the status is the identity check's.
TEST_P(StationBuilds, AWrongBoardIsRefusedAndCounted) {
  KelvarnSim sim(QuickDevice());
  const std::string port = runner.AttachPort(5, sim.SlavePath());
  Station station(runner,
                  {"--port", port, "--count", "1", "--expect-id", "KELVARN KFL-300", "--json",
                   "station", runner.PathArgument(files.File("f.bin", PatternBytes(128, 2)))});
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 6) << result.err;
  const std::vector<std::string> ends = JsonEvents(station.lines, "end");
  ASSERT_EQ(ends.size(), 1U) << station.Text();
  EXPECT_EQ(JsonField(ends[0], "ok"), "false");
  EXPECT_EQ(JsonField(ends[0], "text").value_or("").rfind("not the device expected: ", 0), 0U)
      << ends[0];
  for (const std::string& line : sim.Lines()) EXPECT_TRUE(line == "ID" || line == "IV") << line;
  ExpectStrictJson(station.lines, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, StationBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// COMn waits for the device its KELVARN_COMn setting names, a link that comes and goes.
TEST(StationPortsNative, ComNameThroughItsMapping) {
  const FlashRunner runner(FlashBackend::Native);
  TempDir files;
  const std::string firmware = PatternBytes(3 * 128, 7);
  const std::string link = files.Path("adapter");
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_COM3"] = link;
  Station station(
      runner,
      {"--port", "COM3", "--count", "1", "--json", "station", files.File("f.bin", firmware)},
      ErrorOutput::Pipe, environment);
  EXPECT_EQ(JsonField(station.Event("waiting"), "port"), "COM3");
  const std::string image = files.Path("image");
  BoardBehindLink board(link, image);
  EXPECT_EQ(JsonField(station.Event("end"), "ok"), "true") << station.Text();
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(FileText(image), FilledImage(firmware));
}

// On a terminal: a line per port redrawn in place and the totals under it; the totals once
// more on stdout at the end.
TEST(StationScreenNative, LinesRedrawnInPlaceOnATerminal) {
  const FlashRunner runner(FlashBackend::Native);
  KelvarnSim sim(QuickDevice());
  TempDir files;
  const std::string firmware = PatternBytes(30 * 128, 3);
  Station station(
      runner, {"--port", sim.SlavePath(), "--count", "1", "station", files.File("f.bin", firmware)},
      ErrorOutput::Terminal);
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Boards: 1 done, 0 failed\n");
  const std::string port = sim.SlavePath() + ":";
  EXPECT_NE(result.err.find("\r\x1b[K" + port + " done: KELVARN KFL-200, 1.02"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\r\x1b[KBoards: 0 done, 0 failed"), std::string::npos) << result.err;
  // Redrawn: the cursor goes back up over the port's line and the totals.
  EXPECT_NE(result.err.find("\x1b[2A"), std::string::npos) << result.err;
  // No plain event lines on a terminal.
  EXPECT_EQ(result.err.find(port + " programming board"), std::string::npos) << result.err;
  EXPECT_EQ(sim.Image(), FilledImage(firmware));
}

// Ctrl-C, as SIGINT to the process; Wine turns it into the console's Ctrl-C for the
// Windows build.
class StationCtrlC : public ::testing::TestWithParam<FlashBackend> {
 protected:
  StationCtrlC() : runner(GetParam()) {}
  FlashRunner runner;
  TempDir files;
};

// While waiting: the station ends at once, with the totals, 0 when all went well.
TEST_P(StationCtrlC, WhileWaitingEndsWithTheTotals) {
  const std::string firmware = PatternBytes(3 * 128, 1);
  const std::string link = files.Path("board");
  const std::string port = runner.AttachPort(5, link);
  Station station(runner,
                  {"--port", port, "station", runner.PathArgument(files.File("f.bin", firmware))},
                  ErrorOutput::WithOutput);
  const std::string image = files.Path("image");
  station.Line(port + ": waiting for a board");
  {
    BoardBehindLink board(link, image);
    station.Line(port + ": done: KELVARN KFL-200, 1.02");
  }
  station.Line(port + ": waiting for a board");
  station.Signal(SIGINT);
  station.Line("Ctrl-C: ending the station");
  const FlashResult result = station.End();
  EXPECT_EQ(result.exitStatus, 0) << station.Text();
  EXPECT_EQ(station.lines.back(), "Boards: 1 done, 0 failed") << station.Text();
  EXPECT_EQ(FileText(image), FilledImage(firmware));
}

INSTANTIATE_TEST_SUITE_P(Builds, StationCtrlC,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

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

class StationCtrlCDuringErase
    : public ::testing::TestWithParam<std::tuple<FlashBackend, CtrlCCase>> {
 protected:
  StationCtrlCDuringErase() : runner(std::get<0>(GetParam())) {}
  FlashRunner runner;
  TempDir files;
};

TEST_P(StationCtrlCDuringErase, BoardInProgress) {
  const CtrlCCase& row = std::get<1>(GetParam());
  const std::string firmware = PatternBytes(5 * 128, 4);
  const std::string link = files.Path("board");
  const std::string port = runner.AttachPort(5, link);
  Station station(
      runner,
      {"--port", port, "--json", "station", runner.PathArgument(files.File("f.bin", firmware))},
      ErrorOutput::WithOutput);
  const std::string image = files.Path("image");
  station.Event("waiting");
  BoardBehindLink board(link, image, {"--delay", "ERASE=3000"});
  station.LineWhere([](const std::string& line) { return JsonField(line, "stage") == "erasing"; });
  station.Signal(SIGINT);
  station.Line("Ctrl-C: ending once " + port + "'s board is done; Ctrl-C again stops it");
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

INSTANTIATE_TEST_SUITE_P(
    Presses, StationCtrlCDuringErase,
    ::testing::Combine(::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                       ::testing::Values(CtrlCCase{"OnceFinishesIt", 1, 0, "true", 1, 0},
                                         CtrlCCase{"TwiceAbandonsIt", 2, 1, "false", 0, 1})),
    [](const auto& row) {
      return std::string(std::get<1>(row.param).name) + FlashBackendName(std::get<0>(row.param));
    });

}  // namespace
