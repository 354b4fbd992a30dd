// The command table: what each line gets back, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/SlaveLine.h"

namespace {

struct CommandCase {
  std::string name;
  std::string line;   // sent, followed by CR
  std::string reply;  // expected, without its CR
  std::function<void(SimConfig&)> setUp = [](SimConfig&) {};
};

class SimCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(SimCommandTable, AnswersWithOneLineEndedByCr) {
  SimConfig config = QuickConfig();
  GetParam().setUp(config);
  SimOnLine device(config);

  EXPECT_EQ(device.line.Exchange(GetParam().line), GetParam().reply + "\r");
  // Anything sent after the CR would come before the next reply.
  EXPECT_EQ(device.line.Exchange("IV"), config.version + "\r") << "nothing may follow the CR";
  EXPECT_EQ(device.sim.Lines(), (std::vector<std::string>{GetParam().line, "IV"}));
}

const std::string Nul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Commands, SimCommandTable,
    testing::Values(
        CommandCase{"Identity", "ID", "KELVARN KFL-200"}, CommandCase{"Version", "IV", "1.02"},
        CommandCase{"BootWithTheCode", "IV 123456", "OK"},
        CommandCase{"BootWithAnotherCode", "IV 654321", "ER"}, CommandCase{"Erase", "$E", "OK"},
        CommandCase{"Receive", "$P", "OK"}, CommandCase{"UnknownLineEchoed", "HELLO", "HELLO"},
        CommandCase{"EmptyLineEchoed", "", ""}, CommandCase{"LowerCaseIsUnknown", "id", "id"},
        CommandCase{"TrailingSpaceIsUnknown", "ID ", "ID "},
        CommandCase{"LeadingLfIsPartOfTheLine", "\nID", "\nID"},
        CommandCase{"FiveDigitCodeIsUnknown", "IV 12345", "IV 12345"},
        CommandCase{"CodeWithoutSpaceIsUnknown", "IV123456", "IV123456"},
        CommandCase{"NulKeptInEcho", "A" + Nul + "B", "A" + Nul + "B"},
        CommandCase{"SohInCommandModeIsText", "\x01X", "\x01X"},
        CommandCase{"ConfiguredIdentity", "ID", "UNIT", [](SimConfig& c) { c.identity = "UNIT"; }},
        CommandCase{"ConfiguredVersion", "IV", "2.10", [](SimConfig& c) { c.version = "2.10"; }},
        CommandCase{"ConfiguredCodeOpens", "IV 000042", "OK",
                    [](SimConfig& c) { c.bootCode = "000042"; }},
        CommandCase{"DefaultCodeNoLongerOpens", "IV 123456", "ER",
                    [](SimConfig& c) { c.bootCode = "000042"; }},
        CommandCase{"ConfiguredWrongCodeReply", "IV 111111", "NO",
                    [](SimConfig& c) { c.wrongCodeReply = "NO"; }},
        CommandCase{"OtherReplyInsteadOfEcho", "HELLO", "?",
                    [](SimConfig& c) { c.otherReply = "?"; }},
        CommandCase{"EmptyOtherReply", "HELLO", "", [](SimConfig& c) { c.otherReply = ""; }},
        CommandCase{"OtherReplyLeavesKnownCommands", "ID", "KELVARN KFL-200",
                    [](SimConfig& c) { c.otherReply = "?"; }}),
    [](const testing::TestParamInfo<CommandCase>& row) { return row.param.name; });

TEST(SimCommands, LineTypedByteByByteIsOneLine) {
  SimOnLine device;
  const std::string typed = "ID";
  for (std::size_t i = 0; i < typed.size(); ++i) {
    device.line.Write(typed.substr(i, 1));
    ASSERT_TRUE(device.sim.WaitForBytes(i + 1, ReplyLimit));
  }
  EXPECT_EQ(device.line.Exchange(""), "KELVARN KFL-200\r") << "one reply, and only after the CR";
}

TEST(SimCommands, LinesInOneWriteAreAnsweredInOrder) {
  SimOnLine device;
  device.line.Write("ID\rIV\rIV 123456\r");
  EXPECT_EQ(device.line.ReadLine(), "KELVARN KFL-200\r");
  EXPECT_EQ(device.line.ReadLine(), "1.02\r");
  EXPECT_EQ(device.line.ReadLine(), "OK\r");
}

TEST(SimCommands, LfAfterCrStartsTheNextLine) {
  SimOnLine device;
  EXPECT_EQ(device.line.Exchange("ID\r\nIV"), "KELVARN KFL-200\r");
  EXPECT_EQ(device.line.ReadLine(), "\nIV\r") << "\"\\nIV\" is not \"IV\"";
  EXPECT_EQ(device.sim.Lines(), (std::vector<std::string>{"ID", "\nIV"}));
  EXPECT_EQ(device.sim.Received(), "ID\r\nIV\r");
}

TEST(SimCommands, DelayHoldsTheAnswerBack) {
  SimConfig config = QuickConfig();
  config.delays[SimCommand::Erase] = 60ms;
  config.delays[SimCommand::Id] = 40ms;
  SimOnLine device(config);

  for (const auto& [line, delay] : {std::pair{"$E", 60ms}, std::pair{"ID", 40ms}}) {
    const auto sent = TestClock::now();
    device.line.Write(std::string(line) + "\r");
    const std::string reply = device.line.ReadLine();
    EXPECT_GE(TestClock::now() - sent, delay) << line;
    EXPECT_EQ(reply.back(), '\r') << line;
  }
  EXPECT_EQ(device.line.Exchange("IV"), "1.02\r") << "no delay set for IV";
}

TEST(SimCommands, LineSentDuringADelayWaitsItsTurn) {
  SimConfig config = QuickConfig();
  config.delays[SimCommand::Erase] = 50ms;
  SimOnLine device(config);
  device.line.Write("$E\r");
  device.line.Write("ID\r");
  EXPECT_EQ(device.line.ReadLine(), "OK\r");
  EXPECT_EQ(device.line.ReadLine(), "KELVARN KFL-200\r");
}

TEST(SimCommands, ConfigureTakesEffectWhileRunning) {
  SimOnLine device;
  EXPECT_EQ(device.line.Exchange("ID"), "KELVARN KFL-200\r");
  SimConfig changed = QuickConfig();
  changed.identity = "UNIT";
  changed.crlf = true;
  device.sim.Configure(changed);
  EXPECT_EQ(device.line.Exchange("ID"), "UNIT\r");
  EXPECT_EQ(device.line.ReadCount(1), "\n");
}

TEST(SimCommands, PortClosedAndOpenedAgainStillAnswers) {
  KelvarnSim sim(QuickConfig());
  for (int round = 0; round < 3; ++round) {
    SlaveLine line(sim.SlavePath());
    EXPECT_EQ(line.Exchange("ID"), "KELVARN KFL-200\r") << "round " << round;
  }
  EXPECT_EQ(sim.Lines().size(), 3u);
}

}  // namespace
