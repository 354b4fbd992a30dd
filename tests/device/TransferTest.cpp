// The block transfer, checked byte by byte on the device's side of the line.
#include <map>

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
  EXPECT_EQ(view.progressMaximum, c.barMaximum);
  EXPECT_EQ(view.progressPositions, c.barPositions);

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
    ::testing::Values(TransferCase{"Empty", "", 1, {0}, {}},
                      TransferCase{"OneByte", std::string(1, '\0'), 1, Upto(1), {{0, 0x81}}},
                      TransferCase{"ExactlyOneBlock", PatternBytes(128), 2, Upto(1), {{0, 0xE1}}},
                      TransferCase{"ExactlyTwoBlocks", PatternBytes(256), 3, Upto(2),
                                   {{0, 0xE1}, {1, 0x64}}},
                      TransferCase{"ShortLastBlock", PatternBytes(300), 3, Upto(3),
                                   {{0, 0xE1}, {1, 0x64}, {2, 0x5F}}},
                      TransferCase{"NumbersWrapAfter255", PatternBytes(33000), 258, Upto(258),
                                   {{0, 0xE1}, {1, 0x64}, {255, 0x7E}, {256, 0xA8}, {257, 0xAD}}},
                      TransferCase{"EndsInFillLikeBytes", std::string(200, '\x1A') + "\xFF\xFF", 2,
                                   Upto(2), {{0, 0x00}, {1, 0x18}}}),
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
                                           ChecksumCase{"OneZeroThenFill", std::string(1, '\0'), 0x81}),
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

}  // namespace
