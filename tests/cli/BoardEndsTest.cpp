// How several boards' runs end when they do not end well: boards whose trace cannot be
// written, texts of more than one line. Each board gets one end, the command a status of
// its table, and the screen, the log and the table a line a board. (A board whose driver
// never answers: tests/cli/boards.)
#include <nlohmann/json.hpp>

#include "tests/cli/FlashFixture.h"

namespace {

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

// Boards whose trace files cannot be written end like any other: with --json each has its
// end event saying why, and stderr stays empty.
TEST(BoardEnds, BoardWhoseTraceCannotBeWrittenHasItsEndEvent) {
  KelvarnSim device(QuickDevice());
  const std::string longPort = "/dev/" + std::string(70000, 'p');
  const std::string trace = "/tmp/" + std::string(70000, 't');

  const FlashResult result = RunFlashProcess(
      {"--json", "--trace", trace, "--port", device.SlavePath(), "--port", longPort, "ident"},
      FlashEnvironment());

  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 2) << result.out.substr(0, 2000);
  for (const std::string& port : {device.SlavePath(), longPort}) {
    const std::vector<nlohmann::json> ends = EndsOf(result.out, port);
    ASSERT_EQ(ends.size(), 1U) << result.out.substr(0, 2000);
    EXPECT_EQ(ends[0]["status"], 2);
    EXPECT_EQ(ends[0]["ok"], false);
    EXPECT_NE(ends[0].value("text", "").find(std::string(100, 't')), std::string::npos)
        << ends[0].dump().substr(0, 300);
  }
  // Nothing reached the device: the trace comes before the port.
  EXPECT_EQ(device.Lines().size(), 0U);
  const nlohmann::json summary = Events(result.out).back();
  EXPECT_EQ(summary["event"], "summary");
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
  // Each board's line for the device's answers (in a log) comes before the table.
  std::vector<std::string> out;
  for (const std::string& line : LinesOf(result.out)) {
    if (line.find(": Device: ") == std::string::npos) out.push_back(line);
  }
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
