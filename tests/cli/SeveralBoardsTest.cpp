// Several ports in one command: all boards at once in the one process, a line or a prefix
// per board, a closing table, the highest status; on both builds.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "tests/cli/JsonLines.h"

namespace {

// The table row of a port: the line of stdout that starts with it and a blank.
std::string TableRow(const std::string& out, const std::string& port) {
  std::string row;
  for (const std::string& line : LinesOf(out)) {
    if (line.rfind(port + " ", 0) == 0) row = line;
  }
  return row;
}

class SeveralBoards : public ::testing::TestWithParam<FlashBackend> {};

// Three boards, the second failing at its third block (`failing`): the other two hold their
// image, the table says which failed, and the status is the failed board's.
void ThreeBoardsTheSecondFailingAtBlockTwo(FlashBackend backend, const SimConfig& failing) {
  const FlashRunner runner(backend);
  KelvarnSim first(QuickDevice());
  KelvarnSim second(failing);
  KelvarnSim third(QuickDevice());
  TempDir files;
  const std::string image = PatternBytes(20 * 128 + 9, 3);
  const std::vector<std::string> ports = {runner.AttachPort(1, first.SlavePath()),
                                          runner.AttachPort(2, second.SlavePath()),
                                          runner.AttachPort(3, third.SlavePath())};

  const FlashResult result =
      runner.Run({"--port", ports[0], "--port", ports[1], "--port", ports[2], "program",
                  runner.PathArgument(files.File("f.bin", image))},
                 FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(first.Image(), FilledImage(image));
  EXPECT_EQ(third.Image(), FilledImage(image));
  EXPECT_FALSE(second.EotReceived());
  EXPECT_EQ(second.Frames().size(), 3U);
  // In a pipe each board's lines carry its port.
  for (const std::string& port : {ports[0], ports[2]}) {
    EXPECT_NE(result.out.find(port + ": Programming done\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(port + ": Progress: 100%\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(port + ": Sent 2688 bytes in "), std::string::npos) << result.err;
  }
  EXPECT_NE(result.out.find(ports[1] + ": Programming...\n"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(ports[1] + ": Programming failed\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find(ports[1] + ": Programming done"), std::string::npos);

  // The table: port, outcome, bytes, time, rate.
  EXPECT_NE(result.out.find("PORT"), std::string::npos) << result.out;
  const std::regex good("Programming done +2688 +[0-9]+\\.[0-9] s +[0-9]+\\.[0-9] KiB/s$");
  EXPECT_TRUE(std::regex_search(TableRow(result.out, ports[0]), good)) << result.out;
  EXPECT_TRUE(std::regex_search(TableRow(result.out, ports[2]), good)) << result.out;
  EXPECT_TRUE(std::regex_search(TableRow(result.out, ports[1]),
                                std::regex("Programming failed +256 +[0-9]+\\.[0-9] s")))
      << result.out;
}

TEST_P(SeveralBoards, ThreeBoardsOneRefusingABlock) {
  SimConfig refusing = QuickDevice();
  refusing.faultAtBlock = 2;
  ThreeBoardsTheSecondFailingAtBlockTwo(GetParam(), refusing);
}

// A device that stops answering in the middle of the blocks holds up no other board.
TEST_P(SeveralBoards, ThreeBoardsOneFallingSilentMidTransfer) {
  SimConfig silent = QuickDevice();
  silent.rawBlockAnswer[2] = SimRawAnswer{};
  ThreeBoardsTheSecondFailingAtBlockTwo(GetParam(), silent);
}

// The list in KELVARN_PORT, --json: each board's objects name its port, and one summary
// object ends the output.
TEST_P(SeveralBoards, PortListFromTheEnvironmentWithJson) {
  const FlashRunner runner(GetParam());
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  const std::vector<std::string> ports = {runner.AttachPort(1, first.SlavePath()),
                                          runner.AttachPort(2, second.SlavePath())};
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_PORT"] = ports[0] + "," + ports[1];

  const FlashResult result = runner.Run({"--json", "ident"}, environment);

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> lines = LinesOf(result.out);
  const std::vector<std::string> ends = JsonEvents(lines, "end");
  ASSERT_EQ(ends.size(), 2U) << result.out;
  std::vector<std::string> named;
  for (const std::string& end : ends) {
    named.push_back(JsonField(end, "port").value_or(""));
    EXPECT_EQ(JsonField(end, "text"), QuickDevice().identity + ", " + QuickDevice().version);
  }
  std::sort(named.begin(), named.end());
  std::vector<std::string> expected = ports;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(JsonField(lines.back(), "event"), "summary");
  EXPECT_EQ(JsonField(lines.back(), "status"), "0");
  EXPECT_EQ(JsonField(lines.back(), "boards"), "2");
  EXPECT_EQ(JsonField(lines.back(), "failed"), "0");
  EXPECT_EQ(first.Lines().size(), 2U);
  EXPECT_EQ(second.Lines().size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Builds, SeveralBoards,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// The highest status wins: a port that cannot be opened (4) over a device that failed (1);
// a board that fails stops no other.
TEST(SeveralBoardsNative, HighestStatusOfAnyBoard) {
  SimConfig silent = QuickDevice();
  silent.unanswered = {SimCommand::Id};
  KelvarnSim good(QuickDevice());
  KelvarnSim mute(silent);

  const FlashResult result =
      RunFlashProcess({"--port", good.SlavePath(), "--port", "/nonexistent/tty", "--port",
                       mute.SlavePath(), "ident"},
                      FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 4) << result.err;
  EXPECT_NE(result.out.find(good.SlavePath() + ": " + QuickDevice().identity), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find(mute.SlavePath() + ": No reply, Timeout\n"), std::string::npos)
      << result.err;
  EXPECT_NE(TableRow(result.out, "/nonexistent/tty").find("/nonexistent/tty"), std::string::npos)
      << result.out;
}

// On a terminal one line per board, redrawn in place; the table follows on stdout.
TEST(SeveralBoardsNative, OneLinePerBoardOnATerminal) {
  SimConfig paced = QuickDevice();
  paced.paced = true;
  KelvarnSim first(paced);
  KelvarnSim second(paced);
  TempDir files;
  const std::string image = PatternBytes(48 * 128, 5);

  const FlashResult result =
      RunFlashProcess({"--port", first.SlavePath(), "--port", second.SlavePath(), "program",
                       files.File("f.bin", image)},
                      FlashEnvironment(), ErrorOutput::Terminal);

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(first.Image(), FilledImage(image));
  EXPECT_EQ(second.Image(), FilledImage(image));
  // Moved back up over both lines to redraw them, the bar with its rate and time left.
  EXPECT_NE(result.err.find("\x1b[2A"), std::string::npos) << result.err;
  EXPECT_TRUE(std::regex_search(result.err, std::regex("\\] [0-9]+%  [0-9]+\\.[0-9] KiB/s  "
                                                       "[0-9]+:[0-9][0-9] left")))
      << result.err;
  EXPECT_EQ(result.err.find("Progress:"), std::string::npos);
  EXPECT_NE(TableRow(result.out, first.SlavePath()).find("Programming done"), std::string::npos)
      << result.out;
  EXPECT_NE(TableRow(result.out, second.SlavePath()).find("Programming done"), std::string::npos)
      << result.out;
}

// The boards run in the command's own process: strace, following every thread and child,
// sees one program started (kelvarn-flash itself), however many boards there are.
TEST(SeveralBoardsNative, OneProcessForAllBoards) {
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  KelvarnSim third(QuickDevice());
  TempDir files;
  const std::string image = PatternBytes(5 * 128 + 1, 4);
  const std::string traced = files.Path("execve.txt");

  // A leak check cannot run under ptrace, and would fail the command in the sanitizers' tree.
  EnvironmentChanges environment = FlashEnvironment();
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";

  const FlashResult result = RunFlashProcess(
      {"--port", first.SlavePath(), "--port", second.SlavePath(), "--port", third.SlavePath(),
       "program", files.File("f.bin", image)},
      environment, ErrorOutput::Pipe,
      {"strace", "-f", "-qq", "-e", "trace=execve", "-o", traced, KELVARN_FLASH_PATH});

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const KelvarnSim* sim : {&first, &second, &third}) {
    EXPECT_EQ(sim->Image(), FilledImage(image));
  }
  std::ifstream trace(traced);
  ASSERT_TRUE(trace) << "strace wrote no " << traced << ": " << result.err;
  std::vector<std::string> started;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("execve(") != std::string::npos) started.push_back(line);
  }
  ASSERT_EQ(started.size(), 1U) << ::testing::PrintToString(started);
  EXPECT_NE(started[0].find(KELVARN_FLASH_PATH), std::string::npos) << started[0];
}

struct ListCase {
  const char* name;
  const char* list;  // {1}, {2}: the devices' paths
};

class PortListSpelling : public ::testing::TestWithParam<ListCase> {};

// KELVARN_PORT as people write lists: the blanks around an entry are no part of the port's
// name; each board is named as it is without them.
TEST_P(PortListSpelling, BlanksAroundEntriesAreDropped) {
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  std::string list = GetParam().list;
  list.replace(list.find("{1}"), 3, first.SlavePath());
  list.replace(list.find("{2}"), 3, second.SlavePath());
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_PORT"] = list;

  const FlashResult result = RunFlashProcess({"--json", "ident"}, environment);

  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  std::vector<std::string> named;
  for (const std::string& end : JsonEvents(LinesOf(result.out), "end")) {
    named.push_back(JsonField(end, "port").value_or(""));
    EXPECT_EQ(JsonField(end, "status"), "0") << end;
  }
  std::sort(named.begin(), named.end());
  std::vector<std::string> expected = {first.SlavePath(), second.SlavePath()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Lists, PortListSpelling,
                         ::testing::Values(ListCase{"BlankAfterComma", "{1}, {2}"},
                                           ListCase{"BlanksOnBothSides", " {1} , {2} "},
                                           ListCase{"Tabs", "{1},\t{2}\t"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
