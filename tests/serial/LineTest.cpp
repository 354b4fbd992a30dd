// What goes over the line: the settings the tty really holds, bytes out and in unchanged,
// the read limit, and a line whose other side has gone.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/serial/SerialFixture.h"

namespace {

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

class LineTest : public SerialTest {};

TEST_F(LineTest, TtyHoldsRaw115200EightNoneOneWithoutFlowControl) {
  Attach();
  // Another descriptor of the slave sees the settings of the tty itself.
  const int other = ::open(sim().SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  termios held{};
  ASSERT_EQ(::tcgetattr(other, &held), 0);
  ::close(other);

  EXPECT_EQ(cfgetospeed(&held), B115200);
  EXPECT_EQ(cfgetispeed(&held), B115200);
  EXPECT_EQ(held.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(held.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(held.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(held.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(held.c_oflag & OPOST, 0u);
  EXPECT_EQ(held.c_cc[VMIN], 1);
  EXPECT_EQ(held.c_cc[VTIME], 0);
}

// HUPCL: the driver drops DTR and RTS when the port closes or the program ends, as Windows
// drivers do; a device that resets on DTR must see the same on both.
TEST_F(LineTest, TtyHangsUpTheModemLinesOnClose) {
  Attach();
  termios held{};
  ASSERT_EQ(::tcgetattr(static_cast<int>(PortHandles[TestPort]), &held), 0);
  EXPECT_EQ(held.c_cflag & HUPCL, tcflag_t{HUPCL});
}

TEST_F(LineTest, EmptyCommandSendsCrAlone) {
  Attach();
  ComSendCommand(TestPort, "");
  ASSERT_TRUE(sim().WaitForBytes(1, HangLimit));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sim().Received(), "\r");
  EXPECT_EQ(ComLastError(TestPort).kind, ComErrorKind::None);
}

TEST_F(LineTest, CommandGoesOutAsTextAndCrOnly) {
  Attach();
  ComSendCommand(TestPort, "IV 123456");
  ASSERT_TRUE(sim().WaitForLines(1, HangLimit));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sim().Received(), "IV 123456\r");
}

TEST_F(LineTest, LongTextIsCutToTheCommandLimit) {
  Attach();
  const std::string text(ComTextLimit + 45, 'a');
  ComSendCommand(TestPort, text);
  ASSERT_TRUE(sim().WaitForLines(1, HangLimit));
  EXPECT_EQ(sim().Received(), std::string(ComTextLimit, 'a') + "\r");
}

TEST_F(LineTest, EveryByteValueGoesOutUnchanged) {
  SimConfig config = QuickDevice();
  config.otherReply = std::string();  // whatever the bytes make of a line, nothing comes back
  config.unanswered = {SimCommand::Id, SimCommand::Version, SimCommand::BootStart,
                       SimCommand::Erase, SimCommand::Receive, SimCommand::Other};
  Attach(config);
  const std::string bytes = AllByteValues();
  for (char byte : bytes) ASSERT_TRUE(ComWriteByte(TestPort, static_cast<std::uint8_t>(byte)));
  ASSERT_TRUE(sim().WaitForBytes(bytes.size(), HangLimit));
  EXPECT_EQ(sim().Received(), bytes);
}

TEST_F(LineTest, EveryByteValueComesInUnchanged) {
  Attach();
  const std::string bytes = AllByteValues();
  sim().Send(bytes);
  std::string got;
  std::uint8_t value = 0;
  while (got.size() < bytes.size() && ComReadByte(TestPort, value)) {
    got.push_back(static_cast<char>(value));
  }
  EXPECT_EQ(got, bytes);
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
  EXPECT_EQ(PortHandles[TestPort], ComClosedHandle);
  EXPECT_FALSE(ComIsOpen(TestPort));
}

}  // namespace
