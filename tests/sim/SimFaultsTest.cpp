// The fault switches: each makes the device misbehave in one way the loader must survive.
#include <gtest/gtest.h>

#include "tests/sim/SlaveLine.h"

namespace {

struct CommandLine {
  SimCommand command;
  std::string line;
  std::string reply;  // the normal reply, without CR
};

const std::vector<CommandLine> EveryCommand = {
    {SimCommand::Id, "ID", "KELVARN KFL-200"},  {SimCommand::Version, "IV", "1.02"},
    {SimCommand::BootStart, "IV 123456", "OK"}, {SimCommand::Erase, "$E", "OK"},
    {SimCommand::Receive, "$P", "OK"},          {SimCommand::Other, "HELLO", "HELLO"},
};

std::string CaseName(const testing::TestParamInfo<CommandLine>& info) {
  switch (info.param.command) {
    case SimCommand::Id:
      return "Id";
    case SimCommand::Version:
      return "Version";
    case SimCommand::BootStart:
      return "BootStart";
    case SimCommand::Erase:
      return "Erase";
    case SimCommand::Receive:
      return "Receive";
    case SimCommand::Other:
      return "Other";
  }
  return "Unknown";
}

class SimFaultPerCommand : public testing::TestWithParam<CommandLine> {
 protected:
  // A line the device answers the same way before and after the fault: "IV" or, when IV
  // itself is under test, "ID".
  std::string Probe() const { return GetParam().command == SimCommand::Version ? "ID" : "IV"; }
  std::string ProbeReply() const {
    return GetParam().command == SimCommand::Version ? "KELVARN KFL-200\r" : "1.02\r";
  }
};

TEST_P(SimFaultPerCommand, UnansweredTakesTheLineAndSaysNothing) {
  SimConfig config = QuickConfig();
  config.unanswered = {GetParam().command};
  SimOnLine device(config);
  device.line.Write(GetParam().line + "\r");
  ASSERT_TRUE(device.sim.WaitForLines(1, ReplyLimit));
  // An answer to the line would come before the probe's reply.
  EXPECT_EQ(device.line.Exchange(Probe()), ProbeReply())
      << "other commands still answered, in command mode";
  EXPECT_EQ(device.sim.Lines(), (std::vector<std::string>{GetParam().line, Probe()}));
}

TEST_P(SimFaultPerCommand, AnswerWithReplacesTheReply) {
  SimConfig config = QuickConfig();
  config.answerWith[GetParam().command] = "SUBSTITUTE";
  SimOnLine device(config);
  EXPECT_EQ(device.line.Exchange(GetParam().line), "SUBSTITUTE\r");
}

TEST_P(SimFaultPerCommand, NulGoesInTheMiddleOfTheReply) {
  SimConfig config = QuickConfig();
  config.nulInReply = {GetParam().command};
  SimOnLine device(config);
  std::string expected = GetParam().reply;
  expected.insert(expected.size() / 2, 1, '\0');
  EXPECT_EQ(device.line.Exchange(GetParam().line), expected + "\r");
}

TEST_P(SimFaultPerCommand, StreamNeverSendsCrUntilTheLoaderSpeaks) {
  SimConfig config = QuickConfig();
  config.streamWithoutCr = {GetParam().command};
  SimOnLine device(config);
  device.line.Write(GetParam().line + "\r");

  // More bytes than the reply has, so the stream has gone round at least once.
  const std::size_t count = GetParam().reply.size() + 3;
  const std::string streamed = device.line.ReadCount(count);
  ASSERT_EQ(streamed.size(), count);
  EXPECT_EQ(streamed.find('\r'), std::string::npos);
  const std::string cycle = GetParam().reply + GetParam().reply;
  EXPECT_EQ(streamed, (cycle + cycle).substr(0, count)) << "the reply, over and over";

  // The loader moves on: whatever was still under way, the probe's reply ends the stream.
  device.line.Write(Probe() + "\r");
  const std::string rest = device.line.ReadLine();
  EXPECT_TRUE(rest.ends_with(ProbeReply())) << rest;
  EXPECT_EQ(device.line.ReadFor(SilenceSpan), "") << "the stream has stopped";
}

INSTANTIATE_TEST_SUITE_P(Commands, SimFaultPerCommand, testing::ValuesIn(EveryCommand), CaseName);

TEST(SimFaults, NulInAFourLetterReply) {
  SimConfig config = QuickConfig();
  config.identity = "UNIT";
  config.nulInReply = {SimCommand::Id};
  SimOnLine device(config);
  EXPECT_EQ(device.line.Exchange("ID"), std::string("UN\0IT\r", 6));
}

TEST(SimFaults, StreamOfAnEmptyReplyStillFlows) {
  SimConfig config = QuickConfig();
  config.otherReply = "";
  config.streamWithoutCr = {SimCommand::Other};
  SimOnLine device(config);
  device.line.Write("X\r");
  const std::string streamed = device.line.ReadCount(3);
  EXPECT_EQ(streamed.size(), 3u);
  EXPECT_EQ(streamed.find('\r'), std::string::npos);
}

// A byte now and then, never a CR: at most one byte per trickle interval since the line
// went out, however late this side reads them.
TEST(SimFaults, TrickleSendsAByteAtATimeUntilTheLoaderSpeaks) {
  SimConfig config = QuickConfig();
  config.trickleWithoutCr = {SimCommand::Id};
  SimOnLine device(config);
  const auto sent = TestClock::now();
  device.line.Write("ID\r");
  const std::string trickled = device.line.ReadFor(5 * config.trickleInterval);
  const auto listened = TestClock::now() - sent;

  ASSERT_FALSE(trickled.empty());
  EXPECT_LE(trickled.size(), static_cast<std::size_t>(listened / config.trickleInterval) + 1)
      << trickled.size() << " bytes in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(listened).count() << " ms";
  EXPECT_EQ(trickled.find('\r'), std::string::npos);
  EXPECT_EQ(trickled, std::string("KELVARN KFL-200").substr(0, trickled.size()));

  device.line.Write("IV\r");
  const std::string rest = device.line.ReadLine();
  EXPECT_TRUE(rest.ends_with("1.02\r")) << rest;
  EXPECT_EQ(device.line.ReadFor(3 * config.trickleInterval), "") << "the trickle has stopped";
}

TEST(SimFaults, CrlfEndsEveryReplyLine) {
  SimConfig config = QuickConfig();
  config.crlf = true;
  SimOnLine device(config);
  EXPECT_EQ(device.line.Exchange("ID"), "KELVARN KFL-200\r");
  EXPECT_EQ(device.line.ReadCount(1), "\n");
  // The LF right after the OK to "$P" is what a loader would take as the answer to block 0.
  EXPECT_EQ(device.line.Exchange("$P"), "OK\r");
  EXPECT_EQ(device.line.ReadCount(1), "\n");
  EXPECT_EQ(device.line.ReadFor(SilenceSpan), "");
}

TEST(SimFaults, PauseAfterTheFirstByteOfEachLine) {
  constexpr auto pause = 120ms;
  SimConfig config = QuickConfig();
  config.pauseAfterFirstByte = pause;
  SimOnLine device(config);

  for (const auto& [line, reply] :
       {std::pair{"ID", "KELVARN KFL-200\r"}, std::pair{"IV", "1.02\r"}}) {
    device.line.Write(std::string(line) + "\r");
    const std::string first = device.line.ReadCount(1);
    const auto firstSeen = TestClock::now();
    EXPECT_EQ(first + device.line.ReadAvailable(), std::string(1, reply[0]))
        << "the rest is held back";
    const std::string rest = device.line.ReadLine();
    EXPECT_GE(TestClock::now() - firstSeen, pause / 2) << line;
    EXPECT_EQ(first + rest, reply);
  }
}

TEST(SimFaults, PacedRepliesKeepToTheLineRate) {
  SimConfig config = QuickConfig();
  config.paced = true;
  SimOnLine device(config);
  const std::string text(400, 'p');
  const auto byteTime = std::chrono::nanoseconds(1'000'000'000LL * 10 / 115'200);

  const auto sent = TestClock::now();
  device.line.Write(text + "\r");
  const std::string first = device.line.ReadCount(1);
  const auto firstSeen = TestClock::now();
  const std::string rest = device.line.ReadLine();
  const auto lastSeen = TestClock::now();

  EXPECT_EQ(first + rest, text + "\r");
  // The line and its CR take 401 byte times to come in; the first reply byte one more.
  EXPECT_GE(firstSeen - sent, 402 * byteTime);
  // The other 400 bytes of the echo take a byte time each.
  EXPECT_GE(lastSeen - sent, 802 * byteTime);
}

TEST(SimFaults, PacedFramesAreAnsweredAfterTheirLastByte) {
  SimConfig config = QuickConfig();
  config.paced = true;
  SimOnLine device(config);
  const auto byteTime = std::chrono::nanoseconds(1'000'000'000LL * 10 / 115'200);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  for (std::uint8_t block = 0; block < 3; ++block) {
    const auto sent = TestClock::now();
    device.line.Write(MakeFrame(block, "paced"));
    EXPECT_EQ(device.line.ReadCount(1), AckByte);
    EXPECT_GE(TestClock::now() - sent, static_cast<long>(FrameSize + 1) * byteTime);
  }
}

struct BlockFaultCase {
  std::string name;
  std::uint8_t faultByte;
};

class SimFaultAtBlock : public testing::TestWithParam<BlockFaultCase> {};

TEST_P(SimFaultAtBlock, FrameKGetsTheFaultByteAndIsNotKept) {
  SimConfig config = QuickConfig();
  config.faultAtBlock = 1;
  config.faultByte = GetParam().faultByte;
  SimOnLine device(config);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");

  device.line.Write(MakeFrame(0, "zero"));
  EXPECT_EQ(device.line.ReadCount(1), AckByte);
  device.line.Write(MakeFrame(1, "one"));
  EXPECT_EQ(device.line.ReadCount(1), std::string(1, static_cast<char>(GetParam().faultByte)));
  device.line.Write(MakeFrame(1, "one again"));
  EXPECT_EQ(device.line.ReadCount(1), AckByte)
      << "only frame 1 is faulted, and block 1 is still due";

  const auto frames = device.sim.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].answer, GetParam().faultByte);
  EXPECT_TRUE(frames[1].valid) << "the frame itself was fine";
  EXPECT_EQ(device.sim.Image(),
            MakeFrame(0, "zero").substr(3, 128) + MakeFrame(1, "one again").substr(3, 128));
}

INSTANTIATE_TEST_SUITE_P(Bytes, SimFaultAtBlock,
                         testing::Values(BlockFaultCase{"Nak", 0x15},
                                         BlockFaultCase{"Cancel", 0x18}, BlockFaultCase{"Lf", 0x0A},
                                         BlockFaultCase{"Nul", 0x00}),
                         [](const testing::TestParamInfo<BlockFaultCase>& row) {
                           return row.param.name;
                         });

TEST(SimFaults, FaultAtBlockCountsFramesNotBlockNumbers) {
  SimConfig config = QuickConfig();
  config.faultAtBlock = 1;
  SimOnLine device(config);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(MakeFrame(0, "bad", 0, 1));
  EXPECT_EQ(device.line.ReadCount(1), NakByte);  // frame 0: a bad sum
  device.line.Write(MakeFrame(0, "good"));
  EXPECT_EQ(device.line.ReadCount(1), NakByte);  // frame 1, though block 0: the fault
  device.line.Write(MakeFrame(0, "good"));
  EXPECT_EQ(device.line.ReadCount(1), AckByte);
}

TEST(SimFaults, HangUpAtBlockClosesTheLineOnFrameK) {
  SimConfig config = QuickConfig();
  config.hangUpAtBlock = 1;
  SimOnLine device(config);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(MakeFrame(0, "zero"));
  ASSERT_EQ(device.line.ReadCount(1), AckByte);

  device.line.Write(MakeFrame(1, "one"));
  EXPECT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed);
  EXPECT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed) << "and every read after it";
  const auto frames = device.sim.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].answer, 0) << "no answer to the frame that hung up";
}

TEST(SimFaults, HangUpAtTheFirstFrame) {
  SimConfig config = QuickConfig();
  config.hangUpAtBlock = 0;
  SimOnLine device(config);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(MakeFrame(0, "zero"));
  EXPECT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed);
}

}  // namespace
