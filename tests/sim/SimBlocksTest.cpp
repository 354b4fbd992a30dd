// Block mode: frames judged, answered and kept, the image, and the ways out of block mode.
#include <gtest/gtest.h>

#include "tests/sim/SimWithImage.h"

namespace {

std::string FrameData(const SimFrame& frame) { return {frame.data.begin(), frame.data.end()}; }

class SimBlocks : public SimWithImage {
 protected:
  void StartTransfer() { ASSERT_EQ(line().Exchange("$P"), "OK\r"); }
};

struct FrameCase {
  std::string name;
  std::uint8_t number;
  int complementError;
  int checksumError;
  bool valid;
};

class SimFrameTable : public SimBlocks, public testing::WithParamInterface<FrameCase> {};

TEST_P(SimFrameTable, FirstFrameIsJudgedAnsweredAndLogged) {
  const FrameCase& c = GetParam();
  const std::string data = PatternBytes(BlockDataSize, 7);
  StartTransfer();
  EXPECT_EQ(SendFrame(MakeFrame(c.number, data, c.complementError, c.checksumError)),
            c.valid ? AckByte : NakByte);

  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].number, c.number);
  EXPECT_EQ(frames[0].complement, static_cast<std::uint8_t>(255 - c.number + c.complementError));
  EXPECT_EQ(FrameData(frames[0]), data);
  EXPECT_EQ(frames[0].checksum, static_cast<std::uint8_t>(BlockChecksum(data) + c.checksumError));
  EXPECT_EQ(frames[0].valid, c.valid);
  EXPECT_EQ(frames[0].answer, c.valid ? 0x06 : 0x15);
  EXPECT_EQ(sim().Image(), c.valid ? data : "");
}

INSTANTIATE_TEST_SUITE_P(Frames, SimFrameTable,
                         testing::Values(FrameCase{"Valid", 0, 0, 0, true},
                                         FrameCase{"BadChecksum", 0, 0, 1, false},
                                         FrameCase{"BadComplement", 0, 1, 0, false},
                                         FrameCase{"NumberedOneAsInXmodem", 1, 0, 0, false},
                                         FrameCase{"Numbered255", 255, 0, 0, false}),
                         [](const testing::TestParamInfo<FrameCase>& row) {
                           return row.param.name;
                         });

TEST_F(SimBlocks, RejectedBlockIsExpectedAgain) {
  StartTransfer();
  EXPECT_EQ(SendFrame(MakeFrame(0, "A", 0, 1)), NakByte);
  EXPECT_EQ(SendFrame(MakeFrame(1, "B")), NakByte) << "block 0 is still due";
  EXPECT_EQ(SendFrame(MakeFrame(0, "C")), AckByte);
  EXPECT_EQ(SendFrame(MakeFrame(0, "D")), NakByte) << "a repeated block is not taken twice";
  EXPECT_EQ(SendFrame(MakeFrame(1, "E")), AckByte);
  EXPECT_EQ(sim().Image(), MakeFrame(0, "C").substr(3, 128) + MakeFrame(1, "E").substr(3, 128));
  EXPECT_EQ(sim().Frames().size(), 5u);
}

TEST_F(SimBlocks, NumbersWrapAfter255AndTheImageIsWrittenOnEot) {
  const std::string image = PatternBytes(258 * BlockDataSize, 3);
  StartTransfer();
  for (int block = 0; block < 258; ++block) {
    const auto number = static_cast<std::uint8_t>(block % 256);
    ASSERT_EQ(SendFrame(MakeFrame(number, image.substr(block * BlockDataSize, BlockDataSize))),
              AckByte)
        << "block " << block;
  }
  EXPECT_FALSE(sim().EotReceived());
  EXPECT_EQ(SendFrame(Bytes({Eot})), AckByte);

  EXPECT_TRUE(sim().EotReceived());
  EXPECT_TRUE(sim().TransferDone());
  EXPECT_EQ(sim().Image(), image);
  EXPECT_EQ(FileBytes(imagePath_), image);
  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), 258u);
  EXPECT_EQ(frames[255].number, 255);
  EXPECT_EQ(frames[256].number, 0);
  EXPECT_EQ(frames[257].number, 1);
}

TEST_F(SimBlocks, FillBytesArePartOfTheImage) {
  StartTransfer();
  ASSERT_EQ(SendFrame(MakeFrame(0, std::string(1, '\0'))), AckByte);
  ASSERT_EQ(sim().Frames()[0].checksum, 0x81);
  ASSERT_EQ(SendFrame(Bytes({Eot})), AckByte);
  EXPECT_EQ(FileBytes(imagePath_), std::string(1, '\0') + std::string(127, '\xFF'));
}

TEST_F(SimBlocks, EotWithoutBlocksWritesAnEmptyImage) {
  dir_.File("image.bin", "old contents");
  StartTransfer();
  EXPECT_EQ(SendFrame(Bytes({Eot})), AckByte);
  EXPECT_TRUE(sim().TransferDone());
  EXPECT_TRUE(std::filesystem::exists(imagePath_));
  EXPECT_EQ(FileBytes(imagePath_), "");
}

TEST_F(SimBlocks, FrameInPiecesIsOneFrame) {
  const std::string frame = MakeFrame(0, PatternBytes(BlockDataSize, 9));
  StartTransfer();
  for (std::size_t at = 0; at < frame.size(); at += 40) {
    line().Write(frame.substr(at, 40));
    ASSERT_TRUE(sim().WaitForBytes(3 + std::min(at + 40, frame.size()), ReplyLimit));
  }
  EXPECT_EQ(line().ReadCount(1), AckByte);
}

TEST_F(SimBlocks, NewReceiveStartsAFreshTransfer) {
  StartTransfer();
  ASSERT_EQ(SendFrame(MakeFrame(0, "old")), AckByte);
  ASSERT_EQ(SendFrame(Bytes({Eot})), AckByte);
  ASSERT_TRUE(sim().TransferDone());

  StartTransfer();
  EXPECT_TRUE(sim().Frames().empty());
  EXPECT_FALSE(sim().EotReceived());
  EXPECT_FALSE(sim().TransferDone());
  EXPECT_EQ(sim().Image(), "");
  EXPECT_EQ(SendFrame(MakeFrame(0, "new")), AckByte) << "numbering starts at 0 again";
  EXPECT_EQ(sim().Image(), MakeFrame(0, "new").substr(3, 128));
}

TEST_F(SimBlocks, CommandModeAgainAfterEot) {
  StartTransfer();
  ASSERT_EQ(SendFrame(Bytes({Eot})), AckByte);
  EXPECT_EQ(line().Exchange("ID"), "KELVARN KFL-200\r");
  EXPECT_EQ(line().Exchange(Bytes({Soh})), Bytes({Soh}) + "\r")
      << "SOH is no frame in command mode";
}

TEST_F(SimBlocks, StrayByteEndsBlockModeAndStartsALine) {
  StartTransfer();
  ASSERT_EQ(SendFrame(MakeFrame(0, "x")), AckByte);
  EXPECT_EQ(line().Exchange("ID"), "KELVARN KFL-200\r");
  EXPECT_EQ(sim().Lines().back(), "ID");
  EXPECT_EQ(sim().Frames().size(), 1u);
  EXPECT_FALSE(sim().EotReceived());
}

TEST_F(SimBlocks, SilenceInsideAFrameEndsBlockMode) {
  StartTransfer();
  line().Write(MakeFrame(0, "cut short").substr(0, 50));
  EXPECT_EQ(line().ReadFor(1300ms), "") << "a partial frame gets no answer";
  EXPECT_EQ(line().Exchange("ID"), "KELVARN KFL-200\r") << "the rest of the frame was forgotten";
  EXPECT_TRUE(sim().Frames().empty());
}

TEST_F(SimBlocks, ImageIsWrittenOnlyWhenEotIsAcknowledged) {
  SimConfig config = WithImage();
  config.eotAnswer = Nak;
  sim().Configure(config);
  StartTransfer();
  ASSERT_EQ(SendFrame(MakeFrame(0, "x")), AckByte);
  EXPECT_EQ(SendFrame(Bytes({Eot})), NakByte);
  EXPECT_TRUE(sim().EotReceived());
  EXPECT_FALSE(sim().TransferDone());
  EXPECT_FALSE(std::filesystem::exists(imagePath_));
  EXPECT_EQ(line().Exchange("IV"), "1.02\r") << "back in command mode all the same";
}

TEST_F(SimBlocks, EotUnansweredWhenSoConfigured) {
  SimConfig config = WithImage();
  config.eotAnswer.reset();
  sim().Configure(config);
  StartTransfer();
  line().Write(Bytes({Eot}));
  ASSERT_TRUE(sim().WaitForBytes(4, ReplyLimit));
  EXPECT_EQ(line().Exchange("IV"), "1.02\r") << "no answer byte came before it";
  EXPECT_TRUE(sim().EotReceived());
  EXPECT_FALSE(sim().TransferDone());
  EXPECT_FALSE(std::filesystem::exists(imagePath_));
}

TEST(SimBlocksMemoryOnly, ImageKeptWithoutAFile) {
  SimOnLine device;
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(MakeFrame(0, "x"));
  ASSERT_EQ(device.line.ReadCount(1), AckByte);
  device.line.Write(Bytes({Eot}));
  ASSERT_EQ(device.line.ReadCount(1), AckByte);
  EXPECT_TRUE(device.sim.TransferDone());
  EXPECT_EQ(device.sim.Image().size(), BlockDataSize);
}

TEST(SimBlocksImageFile, UnwritableImageStillEndsTheTransfer) {
  TempDir dir;
  SimConfig config = QuickConfig();
  config.imagePath = dir.Path("no-such-folder/image.bin");
  SimOnLine device(config);
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(Bytes({Eot}));
  EXPECT_EQ(device.line.ReadCount(1), AckByte);
  EXPECT_TRUE(device.sim.TransferDone());
  EXPECT_EQ(device.line.Exchange("ID"), "KELVARN KFL-200\r");
}

}  // namespace
