// program: the status texts on stdout, the progress on stderr, the image on the device.
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/cli/FlashFixture.h"

namespace {

const std::string AllStages =
    std::string(DeviceLine) + "Erasing - wait\nErase OK\nProgramming...\nProgramming done\n";
const std::string StagesBeforeTransfer =
    std::string(DeviceLine) + "Erasing - wait\nErase OK\nProgramming...\n";

struct ImageCase {
  const char* name;
  std::size_t size;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ProgramImageTest : public FlashTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ProgramImageTest, DeviceHoldsTheFile) {
  const std::string bytes = PatternBytes(GetParam().size, 7);
  Attach();

  const FlashResult result = Flash({"program", files.File("firmware.bin", bytes)});

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, AllStages);
  // Not a terminal: one line per tenth, ending at the whole.
  EXPECT_EQ(CutSummary(result.err, bytes.size()), TenthLines(100));
  EXPECT_TRUE(sim().TransferDone());
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramImageTest,
                         // An empty file is refused before anything is sent (ExitStatusTest).
                         ::testing::Values(ImageCase{"OneByte", 1}, ImageCase{"OneBlock", 128},
                                           ImageCase{"ShortLastBlock", 300},
                                           ImageCase{"BlockNumbersWrap", 33000}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FlashTest, ProgramSendsTheSequenceWithTheAccessCode) {
  Attach();
  const FlashResult result = Flash({"program", files.File("f.bin", PatternBytes(200))});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> lines = {"ID", "IV", std::string("IV ") + TestBootCode, "$E",
                                          "$P"};
  EXPECT_EQ(sim().Lines(), lines);
}

// Ten blocks and a NAK for the fourth: the bar (maximum 11) got to 3, which is 27%.
TEST_F(FlashTest, FailedTransferStopsTheProgressWhereItWas) {
  SimConfig config = QuickDevice();
  config.faultAtBlock = 3;
  Attach(config);

  const FlashResult result = Flash({"program", files.File("f.bin", PatternBytes(10 * 128))});

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, StagesBeforeTransfer);
  EXPECT_EQ(result.err, TenthLines(20) + "Programming failed\n");
  EXPECT_FALSE(sim().EotReceived());
}

TEST_F(FlashTest, ProgressIsABarOnATerminal) {
  Attach();
  const std::string bytes = PatternBytes(49 * 128);  // the bar's maximum is 50: 2% a block

  const FlashResult result =
      Flash({"program", files.File("f.bin", bytes)}, FlashEnvironment(), ErrorOutput::Terminal);

  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, AllStages);
  const std::string bar = CutSummary(result.err, bytes.size());
  EXPECT_EQ(bar.find("Progress:"), std::string::npos);
  // Redrawn in place, on one line that ends full.
  EXPECT_EQ(bar.front(), '\r');
  EXPECT_EQ(LinesOf(bar).size(), 1U) << result.err;
  EXPECT_EQ(bar.substr(bar.rfind('\r')), "\r[" + std::string(40, '#') + "] 100%\n");
  EXPECT_NE(bar.find("] 50%"), std::string::npos);
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
}

// At the line's pace the bar says how long the rest takes; the full bar no longer does.
TEST_F(FlashTest, BarOnATerminalGivesTheTimeLeft) {
  SimConfig config = QuickDevice();
  config.paced = true;
  Attach(config);
  const std::string bytes = PatternBytes(99 * 128);  // some 1.2 s at the line rate

  const FlashResult result =
      Flash({"program", files.File("f.bin", bytes)}, FlashEnvironment(), ErrorOutput::Terminal);

  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string bar = CutSummary(result.err, bytes.size());
  EXPECT_TRUE(std::regex_search(bar, std::regex("\\] [1-9][0-9]?%  0:0[0-9] left"))) << result.err;
  EXPECT_EQ(bar.substr(bar.rfind('\r')), "\r[" + std::string(40, '#') + "] 100%\n");
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
}

TEST_F(FlashTest, FailureOnATerminalEndsTheBarLineFirst) {
  SimConfig config = QuickDevice();
  config.faultAtBlock = 5;
  Attach(config);

  const FlashResult result = Flash({"program", files.File("f.bin", PatternBytes(10 * 128))},
                                   FlashEnvironment(), ErrorOutput::Terminal);

  EXPECT_EQ(result.exitStatus, 1);
  const std::vector<std::string> lines = LinesOf(result.err);
  ASSERT_EQ(lines.size(), 2U) << result.err;
  EXPECT_EQ(lines[1], "Programming failed");
}

// A file that shrinks while it is sent: the error box's text, and no EOT.
TEST_F(FlashTest, FileThatShrinksIsAFileError) {
  SimConfig config = QuickDevice();
  config.paced = true;  // keeps the transfer going long enough to cut the file under it
  Attach(config);
  const std::string path = files.File("f.bin", PatternBytes(64 * 1024));

  FlashProcess flash({"--port", Port(), "program", path}, FlashEnvironment());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sim().Frames().empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(5000);
  }
  ASSERT_FALSE(sim().Frames().empty());
  std::filesystem::resize_file(path, 0);
  const FlashResult result = flash.Wait();

  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.out, StagesBeforeTransfer);
  EXPECT_EQ(LastLine(result.err), "Read beyond end of file.");
  EXPECT_FALSE(sim().EotReceived());
}

}  // namespace
