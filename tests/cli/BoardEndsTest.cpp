// How several boards' runs end when one of them does not end well: a board killed under
// way, one that cannot be started, texts of more than one line. Each board gets one end,
// the command a status of its table, and the screen, the log and the table a line a board.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/FlashFixture.h"

namespace {

// The children of a process whose command line holds `text`.
std::vector<pid_t> ChildrenNaming(pid_t parent, const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    std::getline(statFile, stat);
    // pid (comm) state ppid ...: the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent || state == "Z") continue;
    std::ifstream cmdlineFile(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(cmdlineFile)),
                              std::istreambuf_iterator<char>());
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Every line of the output read by a strict JSON reader; a line it refuses is a failure.
std::vector<nlohmann::json> Events(const std::string& out) {
  std::vector<nlohmann::json> events;
  for (const std::string& line : LinesOf(out)) {
    try {
      events.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << error.what() << " in: " << line.substr(0, 200);
    }
  }
  return events;
}

// The end events of the port.
std::vector<nlohmann::json> EndsOf(const std::string& out, const std::string& port) {
  std::vector<nlohmann::json> ends;
  for (const nlohmann::json& event : Events(out)) {
    if (event.value("event", "") == "end" && event.value("port", "") == port) {
      ends.push_back(event);
    }
  }
  return ends;
}

std::string TableRow(const std::string& out, const std::string& port) {
  std::string row;
  for (const std::string& line : LinesOf(out)) {
    if (line.rfind(port + " ", 0) == 0) row = line;
  }
  return row;
}

class KilledBoard : public ::testing::TestWithParam<bool> {};

// A board whose process is killed in the erase wait: the command fails with the device's
// status (never the 137 of the kill, never a success), and with --json that board still has
// its one end event and stderr stays empty.
TEST_P(KilledBoard, FailsTheCommandWithAStatusOfItsTable) {
  const bool json = GetParam();
  SimConfig erasing = QuickDevice();
  erasing.unanswered = {SimCommand::Erase};
  KelvarnSim quick(QuickDevice());
  KelvarnSim stuck(erasing);
  TempDir files;
  std::vector<std::string> args = {"--port",  quick.SlavePath(),
                                   "--port",  stuck.SlavePath(),
                                   "program", files.File("f.bin", PatternBytes(700, 2))};
  if (json) args.insert(args.begin(), "--json");

  FlashProcess flash(args, FlashEnvironment());
  ASSERT_TRUE(stuck.WaitForLines(2, std::chrono::seconds(60))) << "no erase came";
  std::vector<pid_t> board;
  for (int tries = 0; tries < 100 && board.empty(); ++tries) {
    board = ChildrenNaming(flash.Pid(), stuck.SlavePath());
    if (board.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(board.size(), 1U);
  ASSERT_EQ(::kill(board.front(), SIGKILL), 0);
  const FlashResult result = flash.Wait();

  EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
  EXPECT_EQ(quick.Image(), FilledImage(PatternBytes(700, 2)));
  const std::string how = "ended without a result (killed by signal 9)";
  if (json) {
    EXPECT_EQ(result.err, "");
    const std::vector<nlohmann::json> done = EndsOf(result.out, quick.SlavePath());
    ASSERT_EQ(done.size(), 1U) << result.out;
    EXPECT_EQ(done[0]["status"], 0);
    const std::vector<nlohmann::json> ends = EndsOf(result.out, stuck.SlavePath());
    ASSERT_EQ(ends.size(), 1U) << result.out;
    EXPECT_EQ(ends[0]["status"], 1);
    EXPECT_EQ(ends[0]["ok"], false);
    EXPECT_EQ(ends[0]["text"], how);
    EXPECT_EQ(ends[0]["command"], "program");
    EXPECT_EQ(ends[0]["transfer"], false);
    const nlohmann::json summary = Events(result.out).back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["status"], 1);
    EXPECT_EQ(summary["failed"], 1);
  } else {
    EXPECT_NE(result.err.find(stuck.SlavePath() + ": " + how + "\n"), std::string::npos)
        << result.err;
    EXPECT_NE(TableRow(result.out, stuck.SlavePath()).find(how), std::string::npos) << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledBoard, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Json" : "Log"; });

// A board whose process cannot be started (its arguments are more than the system takes:
// the trace's name grows by the port's) has its end event like any other, and stderr stays
// empty with --json.
TEST(BoardEnds, BoardThatCannotStartHasItsEndEvent) {
  KelvarnSim device(QuickDevice());
  const std::string longPort = "/dev/" + std::string(70000, 'p');
  const std::string trace = "/tmp/" + std::string(70000, 't');

  const FlashResult result = RunFlashProcess(
      {"--json", "--trace", trace, "--port", device.SlavePath(), "--port", longPort, "ident"},
      FlashEnvironment());

  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.exitStatus, 0);
  const std::vector<nlohmann::json> ends = EndsOf(result.out, longPort);
  ASSERT_EQ(ends.size(), 1U) << result.out.substr(0, 2000);
  EXPECT_EQ(ends[0]["status"], 1);
  EXPECT_EQ(ends[0].value("text", "").rfind("cannot start: ", 0), 0U) << ends[0].dump();
  // The other board could not write its trace there either, and says so in its end.
  EXPECT_EQ(EndsOf(result.out, device.SlavePath()).size(), 1U);
  const nlohmann::json summary = Events(result.out).back();
  EXPECT_EQ(summary["boards"], 2);
  EXPECT_EQ(summary["failed"], 2);
}

// Without an access code every board ends with the two-line advice: each board keeps one
// row in the table, one line on the live screen and its port before every line of a log;
// the advice follows the table once.
class MultiLineEnd : public ::testing::TestWithParam<ErrorOutput> {};

TEST_P(MultiLineEnd, OneLineForEachBoard) {
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  TempDir files;
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_BOOT_CODE"] = std::nullopt;
  environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  const std::vector<std::string> ports = {first.SlavePath(), second.SlavePath()};

  const FlashResult result = RunFlashProcess(
      {"--port", ports[0], "--port", ports[1], "program", files.File("f.bin", PatternBytes(300))},
      environment, GetParam());

  EXPECT_EQ(result.exitStatus, 2) << result.err;
  const std::vector<std::string> out = LinesOf(result.out);
  ASSERT_GE(out.size(), 4U) << result.out;
  EXPECT_EQ(out[0].rfind("PORT", 0), 0U) << result.out;
  for (std::size_t row = 1; row <= 2; ++row) {
    EXPECT_EQ(out[row].rfind(ports[row - 1] + " ", 0), 0U) << result.out;
    EXPECT_TRUE(std::regex_search(out[row], std::regex("  Boot loader access code not set  +- "
                                                       "+- +-$")))
        << result.out;
  }
  // The advice, once, after the table; only its lines follow the rows.
  const std::string advice = result.out.substr(result.out.find(out[2]) + out[2].size() + 1);
  EXPECT_NE(advice.find("KELVARN_BOOT_CODE"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("KELVARN_BOOT_CODE"), result.out.rfind("KELVARN_BOOT_CODE"))
      << result.out;
  for (const std::string& line : LinesOf(advice)) {
    EXPECT_EQ(line.find(ports[0]), std::string::npos) << result.out;
    EXPECT_EQ(line.find(ports[1]), std::string::npos) << result.out;
  }

  for (std::string line : LinesOf(result.err)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (GetParam() == ErrorOutput::Pipe) {
      // A log: every line is known by its port.
      EXPECT_TRUE(line.rfind(ports[0] + ": ", 0) == 0 || line.rfind(ports[1] + ": ", 0) == 0)
          << line;
    } else {
      // The screen: every line is a board's, drawn over in place.
      if (line.rfind("\x1b[2A", 0) == 0) line.erase(0, 4);
      if (line.empty()) continue;
      EXPECT_EQ(line.rfind("\r\x1b[K", 0), 0U) << result.err;
      EXPECT_EQ(line.find("KELVARN_BOOT_CODE"), std::string::npos) << result.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, MultiLineEnd,
                         ::testing::Values(ErrorOutput::Pipe, ErrorOutput::Terminal),
                         [](const auto& row) {
                           return row.param == ErrorOutput::Pipe ? "Log" : "Screen";
                         });

}  // namespace
