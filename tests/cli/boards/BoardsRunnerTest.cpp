// The boards' runner in this process: boards on kelvarn-sim ports, and one on a stand-in
// port whose driver takes the command and then never returns from a read. That board holds
// neither the others nor the command: past the limit it ends as hung, the others' results
// stand, and its thread is left behind for good.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/Flash.h"
#include "sim/KelvarnSim.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/TempFiles.h"
#include "testkit/ScriptedLine.h"

namespace {

constexpr const char* StuckPort = "/dev/stand-in-stuck";

// The stand-in of the board that hangs. Never destroyed: a thread left in its read uses it
// until the process ends.
PortPlatform& StuckPlatform() {
  static auto* platform = [] {
    auto* stuck = new ScriptedLine();
    stuck->Reset("", ScriptedLine::End::Never);
    return stuck;
  }();
  return *platform;
}

SimConfig QuickDevice() {
  SimConfig config;
  config.delays.clear();
  return config;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class BoardsRunner : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(::setenv("KELVARN_BOOT_CODE", "123456", 1), 0); }
  void TearDown() override { ::unsetenv("KELVARN_BOOT_CODE"); }
};

TEST_P(BoardsRunner, HungBoardHoldsNeitherTheOthersNorTheCommand) {
  const bool json = GetParam();
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  TempDir files;
  const std::string image = PatternBytes(9 * 128 + 3, 7);
  FlashRequest request;
  request.ports = {first.SlavePath(), StuckPort, second.SlavePath()};
  request.command = FlashCommand::Program;
  request.argument = files.File("f.bin", image);
  request.json = json;
  request.hungAfterSeconds = 2;
  BoardsSetup setup;
  setup.platforms[StuckPort] = &StuckPlatform();
  std::ostringstream out;
  std::ostringstream err;

  const ExitStatus status = RunBoards(request, out, err, ErrorTerminal{}, setup);

  EXPECT_EQ(status, ExitStatus::DeviceFailed) << out.str() << err.str();
  EXPECT_EQ(first.Image(), FilledImage(image));
  EXPECT_EQ(second.Image(), FilledImage(image));
  const std::string hung = HungText(2);
  EXPECT_EQ(hung, "hung: no answer from the port's driver for 2 s");
  if (json) {
    EXPECT_EQ(err.str(), "");
    std::map<std::string, std::vector<nlohmann::json>> ends;
    std::vector<nlohmann::json> events;
    for (const std::string& line : LinesOf(out.str())) {
      events.push_back(nlohmann::json::parse(line));
      if (events.back().value("event", "") == "end") {
        ends[events.back().value("port", "")].push_back(events.back());
      }
    }
    for (const std::string& port : {first.SlavePath(), second.SlavePath()}) {
      ASSERT_EQ(ends[port].size(), 1U) << out.str();
      EXPECT_EQ(ends[port][0]["status"], 0) << out.str();
    }
    ASSERT_EQ(ends[StuckPort].size(), 1U) << out.str();
    EXPECT_EQ(ends[StuckPort][0]["status"], 1);
    EXPECT_EQ(ends[StuckPort][0]["text"], hung);
    EXPECT_EQ(ends[StuckPort][0]["transfer"], false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "summary");
    EXPECT_EQ(events.back()["status"], 1);
    EXPECT_EQ(events.back()["boards"], 3);
    EXPECT_EQ(events.back()["failed"], 1);
  } else {
    EXPECT_NE(err.str().find(std::string(StuckPort) + ": " + hung + "\n"), std::string::npos)
        << err.str();
    const std::regex row(std::string("\n") + StuckPort + " +" + hung + " +- +- +-\n");
    EXPECT_TRUE(std::regex_search(out.str(), row)) << out.str();
    for (const std::string& port : {first.SlavePath(), second.SlavePath()}) {
      EXPECT_NE(out.str().find(port + ": Programming done\n"), std::string::npos) << out.str();
    }
  }
}

// A board that is slow but answering is no hung board: the erase takes longer than the
// limit, but every read of the wait that returns is a sign of life.
TEST_P(BoardsRunner, SlowButAnsweringBoardIsNotHung) {
  SimConfig slow = QuickDevice();
  slow.delays[SimCommand::Erase] = std::chrono::milliseconds(3000);
  KelvarnSim quick(QuickDevice());
  KelvarnSim erasing(slow);
  TempDir files;
  const std::string image = PatternBytes(300, 8);
  FlashRequest request;
  request.ports = {quick.SlavePath(), erasing.SlavePath()};
  request.command = FlashCommand::Program;
  request.argument = files.File("f.bin", image);
  request.json = GetParam();
  request.hungAfterSeconds = 1;
  std::ostringstream out;
  std::ostringstream err;

  const ExitStatus status = RunBoards(request, out, err, ErrorTerminal{});

  EXPECT_EQ(status, ExitStatus::Success) << out.str() << err.str();
  EXPECT_EQ(erasing.Image(), FilledImage(image));
  EXPECT_EQ(out.str().find("hung"), std::string::npos) << out.str();
  EXPECT_EQ(err.str().find("hung"), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Outputs, BoardsRunner, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Json" : "Log"; });

}  // namespace
