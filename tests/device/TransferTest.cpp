// The block transfer, checked byte by byte on the device's side of the line.
#include <map>

#include "sim/SimPty.h"
#include "tests/device/DeviceFixture.h"

namespace {

struct TransferCase {
  const char* name;
  std::string file;
  int barMaximum;
  std::vector<int> barPositions;  // every position set, the final reset included
  // Checksums of frames by number, worked out by hand from the file (all of them but in
  // the long file).
  std::map<std::size_t, std::uint8_t> sums;
};

std::vector<int> Upto(int last) {
  std::vector<int> positions;
  for (int i = 1; i <= last; ++i) positions.push_back(i);
  positions.push_back(0);
  return positions;
}

class TransferTest : public DeviceTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, DeviceReceivesTheFileInNumberedCheckedBlocks) {
  const TransferCase& c = GetParam();
  Attach();

  Program(c.file);

  EXPECT_EQ(Status(), "Programming done");
  EXPECT_TRUE(sim().TransferDone());
  EXPECT_EQ(sim().Image(), FilledImage(c.file));
  EXPECT_EQ(events.progressMaximum, c.barMaximum);
  EXPECT_EQ(events.progressPositions, c.barPositions);

  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), (c.file.size() + BlockSize - 1) / BlockSize);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(frames[i].valid);
    EXPECT_EQ(frames[i].number, static_cast<std::uint8_t>(i));
    EXPECT_EQ(frames[i].complement, static_cast<std::uint8_t>(255 - (i & 0xFF)));
  }
  for (const auto& [frame, sum] : c.sums) {
    ASSERT_LT(frame, frames.size());
    EXPECT_EQ(frames[frame].checksum, sum) << "frame " << frame;
  }
  // Exactly one EOT follows the last frame: the wire ends with it.
  ASSERT_FALSE(sim().Received().empty());
  EXPECT_EQ(sim().Received().back(), '\x04');
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TransferTest,
    ::testing::Values(
        TransferCase{"OneByte", std::string(1, '\0'), 1, Upto(1), {{0, 0x81}}},
        TransferCase{"ExactlyOneBlock", PatternBytes(128), 2, Upto(1), {{0, 0xE1}}},
        TransferCase{"ExactlyTwoBlocks", PatternBytes(256), 3, Upto(2), {{0, 0xE1}, {1, 0x64}}},
        TransferCase{
            "ShortLastBlock", PatternBytes(300), 3, Upto(3), {{0, 0xE1}, {1, 0x64}, {2, 0x5F}}},
        TransferCase{"NumbersWrapAfter255",
                     PatternBytes(33000),
                     258,
                     Upto(258),
                     {{0, 0xE1}, {1, 0x64}, {255, 0x7E}, {256, 0xA8}, {257, 0xAD}}},
        TransferCase{"EndsInFillLikeBytes",
                     std::string(200, '\x1A') + "\xFF\xFF",
                     2,
                     Upto(2),
                     {{0, 0x00}, {1, 0x18}}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ChecksumCase {
  const char* name;
  std::string block;
  std::uint8_t checksum;
};

class ChecksumTest : public DeviceTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumTest, SumIsModulo256) {
  Attach();
  Program(GetParam().block);
  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].checksum, GetParam().checksum);
  EXPECT_TRUE(frames[0].valid);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ChecksumTest,
                         ::testing::Values(ChecksumCase{"AllFF", std::string(128, '\xFF'), 0x80},
                                           ChecksumCase{"AllZero", std::string(128, '\0'), 0x00},
                                           ChecksumCase{"OneZeroThenFill", std::string(1, '\0'),
                                                        0x81}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceTest, FrameBytesOnTheWireAreExact) {
  Attach();
  const std::string file = "\x10\x20\x30";
  Program(file);

  const std::string frame{'\x01', '\x00', '\xFF'};
  const std::string data = file + std::string(125, '\xFF');
  // 0x10 + 0x20 + 0x30 + 125 * 0xFF, modulo 256.
  const std::string expected = frame + data + "\xE3" + "\x04";
  const std::string received = sim().Received();
  ASSERT_GE(received.size(), expected.size());
  EXPECT_EQ(received.substr(received.size() - expected.size()), expected);
}

// The front end hears of each frame once every byte of it is written and while its answer is
// still owed: the device is played inside that call, on a bare pseudo-terminal, so a call
// made too early sees a short frame and one made after the read leaves the loader waiting.
TEST_F(DeviceTest, FrontEndHearsOfEachFrameWhileItsAnswerIsOwed) {
  SimPty line;
  port.SetDevice(line.SlavePath());
  ASSERT_TRUE(port.Open(Mode)) << ComErrorText(port.LastError());
  struct Heard {
    std::string bytes;                // what the device had got since the last answer
    std::vector<int> positionsSoFar;  // what the bar had been told by then
  };
  std::vector<Heard> heard;
  events.onFrameSent = [&] {
    Heard now{"", events.progressPositions};
    Eventually(
        [&] {
          now.bytes += line.Read();
          return now.bytes.size() >= 3 + BlockSize + 1 || now.bytes == "\x04";
        },
        std::chrono::milliseconds(2000));
    heard.push_back(now);
    EXPECT_TRUE(line.WriteAll("\x06", std::chrono::milliseconds(1000)));
  };
  const std::string file = PatternBytes(300);

  ProgramSequence sequence(port, events);
  const bool done = sequence.TransferFirmware(files.File("fw.bin", file));
  port.Close();

  EXPECT_TRUE(done);
  EXPECT_EQ(sequence.BlockCounter, 3);
  EXPECT_EQ(events.progressPositions, (std::vector<int>{1, 2, 3, 0}));
  ASSERT_EQ(heard.size(), 4u) << "three frames and the EOT";
  const std::string image = FilledImage(file);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(heard[i].bytes.size(), 3 + BlockSize + 1);
    EXPECT_EQ(heard[i].bytes[1], static_cast<char>(i));
    EXPECT_EQ(heard[i].bytes.substr(3, BlockSize), image.substr(i * BlockSize, BlockSize));
    EXPECT_EQ(heard[i].positionsSoFar.size(), i) << "told of every block acknowledged before";
  }
  EXPECT_EQ(heard[3].bytes, "\x04");
  EXPECT_EQ(heard[3].positionsSoFar, (std::vector<int>{1, 2, 3}));
}

}  // namespace
