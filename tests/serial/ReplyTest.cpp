// ComReadReply against what a device can put on the line (the table is
// tests/support/ReplyCases.h).
#include <thread>

#include "tests/serial/SerialFixture.h"
#include "tests/support/LineEndedLater.h"
#include "tests/support/ReplyCases.h"

namespace {

class ReplyTable : public SerialTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTable, ReadReplyGivesLineAndResult) {
  const ReplyCase& c = GetParam();
  SimConfig config = QuickDevice();
  if (!c.raw.empty()) {
    config.unanswered.insert(SimCommand::Id);
  } else {
    c.configure(config);
  }
  Attach(config);
  ComReply = "left over from before";

  ComSendCommand(TestPort, "ID");
  std::thread sender;
  if (!c.raw.empty()) {
    ASSERT_TRUE(sim().WaitForLines(1, HangLimit));
    // From another thread: a line longer than the tty's buffer goes through only while
    // the reply is being read.
    sender = std::thread([this, &c] { sim().Send(c.raw); });
  }
  const bool ended = ComReadReply(TestPort);
  if (sender.joinable()) sender.join();

  EXPECT_EQ(ended, c.ended);
  EXPECT_EQ(ComReply, c.reply);
  EXPECT_EQ(ComReply.size(), c.reply.size());
  EXPECT_EQ(ComLastError(TestPort).kind, c.kind);
  EXPECT_EQ(sim().Lines(), std::vector<std::string>{"ID"});
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, ::testing::ValuesIn(ReplyCases),
                         [](const auto& row) { return row.param.name; });

class ReplyTest : public SerialTest {
 protected:
  // Sends `bytes` from another thread: a line longer than the tty's buffer only goes
  // through while the reply is being read.
  std::thread SendWhileReading(std::string bytes) {
    return std::thread([this, bytes = std::move(bytes)] { sim().Send(bytes); });
  }
};

TEST_F(ReplyTest, LineJustBelowBoundEnds) {
  Attach();
  const std::string line(ComReplyLimit - 1, 'x');
  std::thread sender = SendWhileReading(line + "\r");
  const bool ended = ComReadReply(TestPort);
  sender.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(ComReply, line);
}

TEST_F(ReplyTest, LineReachingBoundIsGivenUpWithoutLosingItsEnd) {
  Attach();
  std::string line(ComReplyLimit, 'y');
  line.back() = 'z';
  std::thread sender = SendWhileReading(line + "\r");
  const bool ended = ComReadReply(TestPort);
  sender.join();
  EXPECT_FALSE(ended);
  EXPECT_EQ(ComReply, line);
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::ReplyTooLong);
  // The bound reads no further than it keeps: the CR is still on the line.
  std::uint8_t next = 0;
  ASSERT_TRUE(ComReadByte(TestPort, next));
  EXPECT_EQ(next, 0x0D);
}

// A device that keeps sending, a byte at a time and never a CR, as the bound is there for.
// A byte per write, as fast as the line takes them: the bound in bytes comes long before the
// one in time.
TEST_F(ReplyTest, DeviceStreamingWithoutCrIsGivenUpAtBound) {
  SimConfig config = QuickDevice();
  config.streamWithoutCr.insert(SimCommand::Id);
  config.streamInterval = 0ms;
  Attach(config);
  ComSendCommand(TestPort, "ID");
  EXPECT_FALSE(ComReadReply(TestPort));
  EXPECT_EQ(ComReply, StreamedIdentity());
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::ReplyTooLong);
}

// A byte every 100 ms and never a CR: each byte within the read limit, and the line a few
// dozen bytes long when its time is up, far from the bound in bytes.
TEST_F(ReplyTest, DeviceTricklingWithoutCrIsGivenUpByTime) {
  SimConfig config = QuickDevice();
  config.trickleWithoutCr.insert(SimCommand::Id);
  Attach(config);
  ComSendCommand(TestPort, "ID");
  const LineEndedLater patience(sim(), 30s);
  EXPECT_FALSE(ComReadReply(TestPort));
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::ReplyTooSlow);
  ASSERT_FALSE(ComReply.empty());
  EXPECT_LT(ComReply.size(), ComReplyLimit);
  std::string trickled;
  while (trickled.size() < ComReply.size()) trickled += Identity;
  EXPECT_EQ(ComReply, trickled.substr(0, ComReply.size())) << "every byte kept, in order";
}

TEST_F(ReplyTest, LfAfterCrDoesNotStartTheNextReply) {
  SimConfig config = QuickDevice();
  config.crlf = true;
  Attach(config);
  ComSendCommand(TestPort, "ID");
  ASSERT_TRUE(ComReadReply(TestPort));
  EXPECT_EQ(ComReply, Identity);
  // The LF after the CR has arrived by now; the command's purge must throw it away.
  ASSERT_TRUE(sim().WaitForLines(1, HangLimit));
  std::this_thread::sleep_for(100ms);
  ComSendCommand(TestPort, "IV");
  ASSERT_TRUE(ComReadReply(TestPort));
  EXPECT_EQ(ComReply, SimConfig{}.version);
}

TEST_F(ReplyTest, StaleInputIsThrownAwayBeforeTheCommand) {
  Attach();
  sim().Send("STALE\rLINES\r");
  // Let the stale bytes reach the port's input queue before the command purges it.
  std::uint8_t first = 0;
  ASSERT_TRUE(ComReadByte(TestPort, first));
  EXPECT_EQ(first, 'S');
  std::this_thread::sleep_for(50ms);
  ComSendCommand(TestPort, "IV");
  ASSERT_TRUE(ComReadReply(TestPort));
  EXPECT_EQ(ComReply, SimConfig{}.version);
}

TEST_F(ReplyTest, ReplyOnClosedPortFailsAtOnceAndEmpty) {
  ComReply = "left over";
  EXPECT_FALSE(ComReadReply(TestPort));
  EXPECT_EQ(ComReply, "");
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::NoPort);
}

}  // namespace
