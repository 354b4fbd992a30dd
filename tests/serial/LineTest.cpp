// What goes over the line: the settings the tty really holds, bytes out and in unchanged,
// the read limit, and a line whose other side has gone.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/serial/SerialFixture.h"
#include "tests/support/LineChecks.h"

namespace {

// The serial module's own calls on COM1.
class DirectLine : public LineDriver {
 public:
  void SendCommand(const std::string& text) override { ComSendCommand(TestPort, text); }
  bool WriteByte(std::uint8_t byte) override { return ComWriteByte(TestPort, byte); }
  std::optional<std::uint8_t> ReadByte() override {
    std::uint8_t value = 0;
    if (!ComReadByte(TestPort, value)) return std::nullopt;
    return value;
  }
};

class LineTest : public SerialTest {
 protected:
  DirectLine line;
};

TEST_F(LineTest, TtyHoldsRaw115200EightNoneOneWithoutFlowControl) {
  Attach();
  ExpectRawLineSettings(sim().SlavePath());
  // Reads wait for a byte: the read limit is the module's own, not the tty's.
  const int other = ::open(sim().SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  termios held{};
  ASSERT_EQ(::tcgetattr(other, &held), 0);
  ::close(other);
  EXPECT_EQ(held.c_cc[VMIN], 1);
  EXPECT_EQ(held.c_cc[VTIME], 0);
}

// HUPCL: the driver drops DTR and RTS when the port closes or the program ends, as Windows
// drivers do; a device that resets on DTR must see the same on both.
TEST_F(LineTest, TtyHangsUpTheModemLinesOnClose) {
  Attach();
  termios held{};
  ASSERT_EQ(::tcgetattr(static_cast<int>(PortHandles[TestPort].Handle()), &held), 0);
  EXPECT_EQ(held.c_cflag & HUPCL, tcflag_t{HUPCL});
}

TEST_F(LineTest, EmptyCommandSendsCrAlone) {
  Attach();
  ExpectCommandOnTheWire(sim(), line, "");
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::None);
}

TEST_F(LineTest, CommandGoesOutAsTextAndCrOnly) {
  Attach();
  ExpectCommandOnTheWire(sim(), line, "IV 123456");
}

TEST_F(LineTest, LongTextIsCutToTheCommandLimit) {
  Attach();
  const std::string text(ComTextLimit + 45, 'a');
  ComSendCommand(TestPort, text);
  ASSERT_TRUE(sim().WaitForLines(1, HangLimit));
  EXPECT_EQ(sim().Received(), std::string(ComTextLimit, 'a') + "\r");
}

TEST_F(LineTest, EveryByteValueGoesOutUnchanged) {
  Attach(SilentDevice());
  ExpectEveryByteGoesOutUnchanged(sim(), line);
}

TEST_F(LineTest, EveryByteValueComesInUnchanged) {
  Attach();
  ExpectEveryByteComesInUnchanged(sim(), line);
}

TEST_F(LineTest, WriteTextOfNothingSucceeds) {
  Attach();
  EXPECT_TRUE(ComWriteText(TestPort, ""));
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::None);
}

TEST_F(LineTest, ReadGivesUpAfterTheLimitAndKeepsTheValue) {
  Attach();
  std::uint8_t value = 0x5A;
  bool read = true;
  const auto waited = TimeOf([&] { read = ComReadByte(TestPort, value); });
  EXPECT_FALSE(read);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::TimedOut);
  EXPECT_GE(waited, AtLeastReadLimit);
  EXPECT_LE(waited, AtMostReadLimit);
}

TEST_F(LineTest, SilentReplyEndsAfterOneReadLimit) {
  SimConfig config = QuickDevice();
  config.unanswered.insert(SimCommand::Id);
  Attach(config);
  ComSendCommand(TestPort, "ID");
  const auto waited = TimeOf([] { EXPECT_FALSE(ComReadReply(TestPort)); });
  EXPECT_GE(waited, AtLeastReadLimit);
  EXPECT_LE(waited, AtMostReadLimit);
}

TEST_F(LineTest, ByteThatComesInTimeIsRead) {
  Attach();
  sim().Send("K");
  std::uint8_t value = 0;
  EXPECT_TRUE(ComReadByte(TestPort, value));
  EXPECT_EQ(value, 'K');
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::None);
}

class HangUpTest : public SerialTest {};

// A timed-out read says TimedOut; Gone says the read did not wait for the limit at all.
TEST_F(HangUpTest, ReadsFailAtOnceWithGone) {
  Attach();
  sim().HangUp();
  constexpr int reads = 10;
  std::uint8_t value = 0x5A;
  const auto waited = TimeOf([&] {
    for (int i = 0; i < reads; ++i) {
      EXPECT_FALSE(ComReadByte(TestPort, value));
      EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::Gone);
    }
  });
  EXPECT_EQ(value, 0x5A);
  // Ten reads that each waited out the limit would take two seconds.
  EXPECT_LT(waited, reads * AtLeastReadLimit);
}

TEST_F(HangUpTest, ReplyAndWritesFailWithGone) {
  Attach();
  sim().HangUp();
  EXPECT_FALSE(ComReadReply(TestPort));
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::Gone);
  EXPECT_FALSE(ComWriteByte(TestPort, 0x41));
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::Gone);
  EXPECT_FALSE(ComWriteText(TestPort, "ID"));
  ComSendCommand(TestPort, "ID");
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::Gone);
}

TEST_F(HangUpTest, GonePortStillCloses) {
  Attach();
  sim().HangUp();
  std::uint8_t value = 0;
  EXPECT_FALSE(ComReadByte(TestPort, value));
  ComClose(TestPort);
  EXPECT_EQ(PortHandles[TestPort].Handle(), ComClosedHandle);
  EXPECT_FALSE(ComIsOpen(TestPort));
}

}  // namespace
