// kelvarn-sim's command line: good lines and what they set, bad lines and what they say.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>

#include "sim/SimArguments.h"
#include "sim/SimBlocks.h"

namespace {

using namespace std::chrono_literals;

struct GoodCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const SimProgramArguments&)> check;
};

class SimArgumentsGood : public testing::TestWithParam<GoodCase> {};

TEST_P(SimArgumentsGood, SetsWhatItSays) {
  SimProgramArguments parsed;
  ASSERT_NO_THROW(parsed = ParseSimProgramArguments(GetParam().args));
  GetParam().check(parsed);
}

using A = const SimProgramArguments&;

INSTANTIATE_TEST_SUITE_P(
    Lines, SimArgumentsGood,
    testing::Values(
        GoodCase{"NoneGivesTheDefaults",
                 {},
                 [](A a) {
                   const SimConfig d;
                   EXPECT_EQ(a.config.identity, d.identity);
                   EXPECT_EQ(a.config.version, d.version);
                   EXPECT_EQ(a.config.bootCode, d.bootCode);
                   EXPECT_EQ(a.config.delays, d.delays);
                   EXPECT_EQ(a.config.eotAnswer, d.eotAnswer);
                   EXPECT_FALSE(a.config.otherReply);
                   EXPECT_FALSE(a.config.crlf || a.config.paced || a.config.xmodemStandard ||
                                a.config.verbose || a.help);
                   EXPECT_EQ(a.linkPath, "");
                 }},
        GoodCase{"Identity", {"--id", "UNIT"}, [](A a) { EXPECT_EQ(a.config.identity, "UNIT"); }},
        GoodCase{"IdentityWithEquals",
                 {"--id=UNIT 2"},
                 [](A a) { EXPECT_EQ(a.config.identity, "UNIT 2"); }},
        GoodCase{"EmptyIdentity", {"--id", ""}, [](A a) { EXPECT_EQ(a.config.identity, ""); }},
        GoodCase{"Version",
                 {"--version-reply", "2.10"},
                 [](A a) { EXPECT_EQ(a.config.version, "2.10"); }},
        GoodCase{"Code", {"--code", "000042"}, [](A a) { EXPECT_EQ(a.config.bootCode, "000042"); }},
        GoodCase{"WrongCodeReply",
                 {"--wrong-code-reply", "NO"},
                 [](A a) { EXPECT_EQ(a.config.wrongCodeReply, "NO"); }},
        GoodCase{
            "OtherReply", {"--other-reply", "?"}, [](A a) { EXPECT_EQ(a.config.otherReply, "?"); }},
        GoodCase{
            "EmptyOtherReply", {"--other-reply="}, [](A a) { EXPECT_EQ(a.config.otherReply, ""); }},
        GoodCase{"Delay",
                 {"--delay", "ERASE=40"},
                 [](A a) {
                   EXPECT_EQ(a.config.delays, (std::map<SimCommand, std::chrono::milliseconds>{
                                                  {SimCommand::Erase, 40ms}}));
                 }},
        GoodCase{"DelaysAddUpAndTakeAnyCase",
                 {"--delay", "receive=25", "--delay=ID=0"},
                 [](A a) {
                   EXPECT_EQ(a.config.delays.at(SimCommand::Receive), 25ms);
                   EXPECT_EQ(a.config.delays.at(SimCommand::Id), 0ms);
                   EXPECT_EQ(a.config.delays.at(SimCommand::Erase), 1500ms) << "the default stays";
                 }},
        GoodCase{"Unanswered",
                 {"--unanswered", "IV", "--unanswered", "BOOT"},
                 [](A a) {
                   EXPECT_EQ(a.config.unanswered,
                             (std::set{SimCommand::Version, SimCommand::BootStart}));
                 }},
        GoodCase{"AnswerSplitsAtTheFirstEquals",
                 {"--answer", "ID=A=B"},
                 [](A a) { EXPECT_EQ(a.config.answerWith.at(SimCommand::Id), "A=B"); }},
        GoodCase{"AnswerWithAnEmptyLine",
                 {"--answer", "RECEIVE="},
                 [](A a) { EXPECT_EQ(a.config.answerWith.at(SimCommand::Receive), ""); }},
        GoodCase{"Nul",
                 {"--nul", "OTHER"},
                 [](A a) { EXPECT_EQ(a.config.nulInReply, std::set{SimCommand::Other}); }},
        GoodCase{"Stream",
                 {"--stream", "ERASE"},
                 [](A a) { EXPECT_EQ(a.config.streamWithoutCr, std::set{SimCommand::Erase}); }},
        GoodCase{"Trickle",
                 {"--trickle", "iv"},
                 [](A a) {
                   EXPECT_EQ(a.config.trickleWithoutCr, std::set{SimCommand::Version});
                   EXPECT_TRUE(a.config.streamWithoutCr.empty());
                 }},
        GoodCase{"Crlf", {"--crlf"}, [](A a) { EXPECT_TRUE(a.config.crlf); }},
        GoodCase{"Pause",
                 {"--pause-after-first-byte", "300"},
                 [](A a) { EXPECT_EQ(a.config.pauseAfterFirstByte, 300ms); }},
        GoodCase{"FaultAtBlockDefaultsToNak",
                 {"--fault-at-block", "2"},
                 [](A a) {
                   EXPECT_EQ(a.config.faultAtBlock, 2);
                   EXPECT_EQ(a.config.faultByte, Nak);
                 }},
        GoodCase{"FaultAtBlockWithHexByte",
                 {"--fault-at-block", "0=0x18"},
                 [](A a) {
                   EXPECT_EQ(a.config.faultAtBlock, 0);
                   EXPECT_EQ(a.config.faultByte, 0x18);
                 }},
        GoodCase{"FaultAtBlockWithDecimalByte",
                 {"--fault-at-block=3=6"},
                 [](A a) { EXPECT_EQ(a.config.faultByte, 6); }},
        GoodCase{"FaultAtBlockWithNamedByte",
                 {"--fault-at-block", "1=can"},
                 [](A a) { EXPECT_EQ(a.config.faultByte, Can); }},
        GoodCase{"HangUpAtBlock",
                 {"--hang-up-at-block", "5"},
                 [](A a) { EXPECT_EQ(a.config.hangUpAtBlock, 5); }},
        GoodCase{"EotAnswerNone",
                 {"--eot-answer", "none"},
                 [](A a) { EXPECT_FALSE(a.config.eotAnswer); }},
        GoodCase{"EotAnswerNak",
                 {"--eot-answer", "NAK"},
                 [](A a) { EXPECT_EQ(a.config.eotAnswer, Nak); }},
        GoodCase{"EotAnswerHex",
                 {"--eot-answer", "0X15"},
                 [](A a) { EXPECT_EQ(a.config.eotAnswer, Nak); }},
        GoodCase{"Paced", {"--paced"}, [](A a) { EXPECT_TRUE(a.config.paced); }},
        GoodCase{"LatencyTimer",
                 {"--latency-timer", "16"},
                 [](A a) { EXPECT_EQ(a.config.latencyTimer, std::chrono::milliseconds(16)); }},
        GoodCase{"Xmodem", {"--xmodem"}, [](A a) { EXPECT_TRUE(a.config.xmodemStandard); }},
        GoodCase{"Image",
                 {"--image", "/tmp/image.bin"},
                 [](A a) { EXPECT_EQ(a.config.imagePath, "/tmp/image.bin"); }},
        GoodCase{"Verbose", {"--verbose"}, [](A a) { EXPECT_TRUE(a.config.verbose); }},
        GoodCase{"Link",
                 {"--link", "/tmp/kelvarn-com1"},
                 [](A a) { EXPECT_EQ(a.linkPath, "/tmp/kelvarn-com1"); }},
        GoodCase{"Help", {"--help"}, [](A a) { EXPECT_TRUE(a.help); }},
        GoodCase{"HelpWinsOverWhatFollows",
                 {"--crlf", "--help", "--bogus"},
                 [](A a) { EXPECT_TRUE(a.help); }},
        GoodCase{"ValueThatLooksLikeAnOption",
                 {"--id", "--crlf"},
                 [](A a) {
                   EXPECT_EQ(a.config.identity, "--crlf");
                   EXPECT_FALSE(a.config.crlf);
                 }},
        GoodCase{"Everything",
                 {"--id", "X", "--crlf", "--paced", "--delay", "ERASE=10", "--stream", "IV",
                  "--eot-answer", "none", "--verbose"},
                 [](A a) {
                   EXPECT_EQ(a.config.identity, "X");
                   EXPECT_TRUE(a.config.crlf && a.config.paced && a.config.verbose);
                   EXPECT_EQ(a.config.delays.at(SimCommand::Erase), 10ms);
                   EXPECT_EQ(a.config.streamWithoutCr, std::set{SimCommand::Version});
                   EXPECT_FALSE(a.config.eotAnswer);
                 }}),
    [](const testing::TestParamInfo<GoodCase>& row) { return row.param.name; });

struct BadCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // a part of what the user is told
};

class SimArgumentsBad : public testing::TestWithParam<BadCase> {};

TEST_P(SimArgumentsBad, IsRefusedWithAMessage) {
  try {
    ParseSimArguments(GetParam().args);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimArgumentsBad,
    testing::Values(
        BadCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        BadCase{"ShortOption", {"-v"}, "unknown option '-v'"},
        BadCase{"BareWord", {"picocom"}, "unexpected argument 'picocom'"},
        BadCase{"MissingValue", {"--id"}, "--id: needs a value"},
        BadCase{"MissingValueAtTheEnd", {"--crlf", "--delay"}, "--delay: needs a value"},
        BadCase{"FlagWithValue", {"--crlf=yes"}, "--crlf: takes no value"},
        BadCase{"ShortCode", {"--code", "12345"}, "six digits"},
        BadCase{"LongCode", {"--code", "1234567"}, "six digits"},
        BadCase{"CodeWithLetters", {"--code", "12a456"}, "six digits"},
        BadCase{"DelayWithoutMs", {"--delay", "ERASE"}, "--delay: expected CMD=MS"},
        BadCase{"DelayForUnknownCommand", {"--delay", "SEND=10"}, "unknown command 'SEND'"},
        BadCase{"NegativeDelay", {"--delay", "ERASE=-1"}, "whole number"},
        BadCase{"DelayWithUnit", {"--delay", "ERASE=10ms"}, "whole number"},
        BadCase{"EmptyDelay", {"--delay", "ERASE="}, "whole number"},
        BadCase{"HugeDelay", {"--delay", "ERASE=99999999999999999999"}, "whole number"},
        BadCase{"DelayAboveADay", {"--delay", "ERASE=86400001"}, "too large"},
        BadCase{"UnansweredUnknown", {"--unanswered", "$E"}, "unknown command '$E'"},
        BadCase{"AnswerWithoutText", {"--answer", "ID"}, "expected CMD=TEXT"},
        BadCase{"NulUnknown", {"--nul", ""}, "unknown command ''"},
        BadCase{"PauseNotANumber", {"--pause-after-first-byte", "soon"}, "whole number"},
        BadCase{"FaultAtBlockNegative", {"--fault-at-block", "-1"}, "whole number"},
        BadCase{"FaultByteTooBig", {"--fault-at-block", "1=256"}, "expected a byte"},
        BadCase{"FaultByteBadHex", {"--fault-at-block", "1=0x1G"}, "expected a byte"},
        BadCase{"FaultByteEmpty", {"--fault-at-block", "1="}, "expected a byte"},
        BadCase{"HangUpNotANumber", {"--hang-up-at-block", "two"}, "whole number"},
        BadCase{"EotAnswerWord", {"--eot-answer", "never"}, "expected a byte"},
        BadCase{"EmptyImagePath", {"--image", ""}, "--image: needs a path"},
        BadCase{"EmptyLinkPath", {"--link="}, "--link: needs a path"}),
    [](const testing::TestParamInfo<BadCase>& row) { return row.param.name; });

TEST(SimUsage, EveryOptionItShowsIsAccepted) {
  const std::string usage = SimUsage();
  ASSERT_TRUE(usage.starts_with("Usage: kelvarn-sim")) << usage;
  const std::regex option("--[a-z-]+");
  int seen = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it) {
    ++seen;
    const std::string name = it->str();
    try {
      ParseSimProgramArguments({name});  // a flag
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()), "unknown option '" + name + "'");
      EXPECT_NE(std::string(error.what()).find("needs a value"), std::string::npos) << error.what();
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(SimArguments, ParseSimArgumentsTakesTheWholeProgramLine) {
  const SimConfig config =
      ParseSimArguments({"--link", "/tmp/kelvarn-com1", "--id", "UNIT", "--verbose"});
  EXPECT_EQ(config.identity, "UNIT");
  EXPECT_TRUE(config.verbose);
}

}  // namespace
