// The standard XMODEM receive mode, what other senders are measured against: the receiver
// speaks first with NAK, blocks count from 1, and the image keeps the sender's fill.
#include <gtest/gtest.h>

#include "tests/sim/SimWithImage.h"

namespace {

const char SenderFill = '\x1A';

// Longer than the pause between two NAKs.
constexpr std::chrono::milliseconds NakRepeatLimit = 10'000ms;

// A block as a standard sender fills it: short data padded with 0x1A.
std::string SenderFrame(std::uint8_t number, const std::string& data) {
  std::string frame = MakeFrame(number, data);
  const std::string padded = data + std::string(BlockDataSize - data.size(), SenderFill);
  return frame.substr(0, 3) + padded + static_cast<char>(BlockChecksum(padded));
}

class SimXmodem : public SimWithImage {
 protected:
  SimXmodem() : SimWithImage(true) {}
  // Takes the NAK that opens the transfer.
  void TakeOpeningNak() { ASSERT_EQ(line().ReadCount(1), NakByte); }
};

TEST_F(SimXmodem, ReceiverStartsWithNakAndRepeatsItUntilTheSenderStarts) {
  TakeOpeningNak();
  EXPECT_EQ(line().ReadFor(1000ms), "") << "a receiver asks again only after a pause";
  EXPECT_EQ(line().ReadCount(1, NakRepeatLimit), NakByte) << "the sender may have started late";
}

TEST_F(SimXmodem, NoMoreNaksOnceTheFirstBlockHasCome) {
  TakeOpeningNak();
  ASSERT_EQ(SendFrame(SenderFrame(1, "first")), AckByte);
  EXPECT_EQ(line().ReadFor(4000ms), "") << "a NAK now would make the sender repeat a block";
}

TEST_F(SimXmodem, BytesBeforeTheFirstBlockAreIgnored) {
  TakeOpeningNak();
  line().Write("\r\n");
  ASSERT_TRUE(sim().WaitForBytes(2, ReplyLimit));
  EXPECT_EQ(SendFrame(SenderFrame(1, "after noise")), AckByte);
  EXPECT_TRUE(sim().Lines().empty()) << "no command line was started";
}

struct FirstFrameCase {
  std::string name;
  std::uint8_t number;
  int checksumError;
  bool accepted;
};

class SimXmodemFirstFrame : public SimXmodem, public testing::WithParamInterface<FirstFrameCase> {};

TEST_P(SimXmodemFirstFrame, IsJudgedAgainstBlockOne) {
  const FirstFrameCase& c = GetParam();
  TakeOpeningNak();
  std::string frame = SenderFrame(c.number, "data");
  frame.back() = static_cast<char>(frame.back() + c.checksumError);
  EXPECT_EQ(SendFrame(frame), c.accepted ? AckByte : NakByte);
  ASSERT_EQ(sim().Frames().size(), 1u);
  EXPECT_EQ(sim().Frames()[0].valid, c.accepted);
  // A refused block is asked for again; the right one is then taken.
  if (!c.accepted) {
    EXPECT_EQ(SendFrame(SenderFrame(1, "data")), AckByte);
  }
  EXPECT_EQ(sim().Image(), SenderFrame(1, "data").substr(3, BlockDataSize));
}

INSTANTIATE_TEST_SUITE_P(Frames, SimXmodemFirstFrame,
                         testing::Values(FirstFrameCase{"NumberedOne", 1, 0, true},
                                         FirstFrameCase{"NumberedZeroAsTheLoaderDoes", 0, 0, false},
                                         FirstFrameCase{"NumberedTwo", 2, 0, false},
                                         FirstFrameCase{"BadChecksum", 1, 1, false}),
                         [](const testing::TestParamInfo<FirstFrameCase>& row) {
                           return row.param.name;
                         });

TEST_F(SimXmodem, WholeTransferKeepsTheSendersFillAndWrapsAfter255) {
  // 257 blocks: numbers 1..255, then 0 and 1 again; the last block is short.
  const std::string data = PatternBytes(256 * BlockDataSize + 5, 11);
  TakeOpeningNak();
  std::string expected;
  for (std::size_t block = 0; block * BlockDataSize < data.size(); ++block) {
    const std::string piece = data.substr(block * BlockDataSize, BlockDataSize);
    const auto number = static_cast<std::uint8_t>((block + 1) % 256);
    ASSERT_EQ(SendFrame(SenderFrame(number, piece)), AckByte) << "block " << block;
    expected += SenderFrame(number, piece).substr(3, BlockDataSize);
  }
  EXPECT_EQ(SendFrame(Bytes({Eot})), AckByte);

  EXPECT_TRUE(sim().TransferDone());
  EXPECT_EQ(expected.substr(data.size()), std::string(BlockDataSize - 5, SenderFill));
  EXPECT_EQ(sim().Image(), expected);
  EXPECT_EQ(FileBytes(imagePath_), expected);
  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), 257u);
  EXPECT_EQ(frames[0].number, 1);
  EXPECT_EQ(frames[254].number, 255);
  EXPECT_EQ(frames[255].number, 0);
  EXPECT_EQ(frames[256].number, 1);
}

TEST_F(SimXmodem, CommandsAreAnsweredAfterTheTransfer) {
  TakeOpeningNak();
  ASSERT_EQ(SendFrame(SenderFrame(1, "x")), AckByte);
  ASSERT_EQ(SendFrame(Bytes({Eot})), AckByte);
  EXPECT_EQ(line().Exchange("ID"), "KELVARN KFL-200\r");
}

TEST(SimXmodemConfigure, SwitchingTheModeOnStartsAStandardReceive) {
  SimOnLine device;
  EXPECT_EQ(device.line.ReadFor(SilenceSpan), "") << "the device itself never speaks first";
  SimConfig config = QuickConfig();
  config.xmodemStandard = true;
  device.sim.Configure(config);
  EXPECT_EQ(device.line.ReadCount(1), NakByte);
  device.line.Write(SenderFrame(1, "x"));
  EXPECT_EQ(device.line.ReadCount(1), AckByte);
}

}  // namespace
