// What scripts lean on: the port from KELVARN_PORT, --quiet, and the line programming ends
// with.
#include <cstdio>

#include "tests/cli/FlashFixture.h"

namespace {

// The whole stdout of a successful program run without --quiet, compared exactly, so an extra or
// reworded line fails the test.
const std::string AllStages =
    std::string(DeviceLine) + "Erasing - wait\nErase OK\nProgramming...\nProgramming done\n";

struct PortSourceCase {
  const char* name;
  bool portOption;          // --port names the device
  const char* environment;  // KELVARN_PORT: "{sim}" for the device, nullptr for unset
  int status;
};

// GoogleTest finds this by argument-dependent lookup and names the case in failures instead of
// dumping the struct's bytes.
void PrintTo(const PortSourceCase& c, std::ostream* out) { *out << c.name; }

// FlashTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class PortSource : public FlashTest, public ::testing::WithParamInterface<PortSourceCase> {};

TEST_P(PortSource, PortFromOptionOrEnvironment) {
  const PortSourceCase& c = GetParam();
  Attach();
  EnvironmentChanges environment = FlashEnvironment();
  if (c.environment == nullptr) {
    environment["KELVARN_PORT"] = std::nullopt;
  } else {
    // The simulated device's path is known only at run time, so the table holds a marker that is
    // replaced here.
    environment["KELVARN_PORT"] =
        std::string(c.environment) == "{sim}" ? Port() : std::string(c.environment);
  }
  std::vector<std::string> args = {"ident"};
  if (c.portOption) args.insert(args.begin(), {"--port", Port()});

  const FlashResult result = RunFlashProcess(args, environment);

  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  if (c.status == 0) {
    EXPECT_EQ(result.out, QuickDevice().identity + ", " + QuickDevice().version + "\n");
  }
}

// OptionOverEnvironment points the variable at a missing device: had the variable won, the status
// would be 4, as in the last row, not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortSource,
    ::testing::Values(PortSourceCase{"EnvironmentAlone", false, "{sim}", 0},
                      PortSourceCase{"OptionOverEnvironment", true, "/dev/kelvarn-none", 0},
                      PortSourceCase{"EmptyEnvironmentIsNone", false, "", 2},
                      PortSourceCase{"Neither", false, nullptr, 2},
                      PortSourceCase{"EnvironmentMissingDevice", false, "/dev/kelvarn-none", 4}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FlashTest, QuietLeavesTheSummaryAlone) {
  Attach();
  // Ten full 128-byte blocks and 3 bytes over, so the last block is a partial one.
  const std::string bytes = PatternBytes(10 * 128 + 3);
  for (const char* quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    const FlashResult result = Flash({quiet, "program", files.File("f.bin", bytes)});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // With the summary cut out nothing may remain: under --quiet it is all that stderr carries.
    EXPECT_EQ(CutSummary(result.err, bytes.size()), "");
    EXPECT_EQ(sim().Image(), FilledImage(bytes));
  }
}

TEST_F(FlashTest, QuietKeepsFailuresAndResults) {
  SimConfig config = QuickDevice();
  // Blocks count from 0: the fourth of the ten (1280 / 128) fails, in the middle of the transfer.
  config.faultAtBlock = 3;
  Attach(config);
  const FlashResult failed = Flash({"-q", "program", files.File("f.bin", PatternBytes(1280))});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Programming failed\n");

  const FlashResult ident = Flash({"--quiet", "ident"});
  EXPECT_EQ(ident.exitStatus, 0) << ident.err;
  EXPECT_EQ(ident.out, QuickDevice().identity + ", " + QuickDevice().version + "\n");
}

// At the line's own pace the rate is the line's: 115200 baud moves at most 11.25 KiB/s.
TEST_F(FlashTest, SummaryGivesTheRateOfThePacedLine) {
  SimConfig config = QuickDevice();
  config.paced = true;
  Attach(config);
  // 64 * 128 is the 8192 spelled out in the sscanf format below; change both together.
  const std::string bytes = PatternBytes(64 * 128);
  const FlashResult result = Flash({"program", files.File("f.bin", bytes)});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, AllStages);
  const std::string summary = LastLine(result.err);
  double seconds = 0;
  double rate = 0;
  ASSERT_EQ(std::sscanf(summary.c_str(), "Sent 8192 bytes in %lf s (%lf KiB/s)", &seconds, &rate),
            2)
      << summary;
  // 8 KiB at 11.25 KiB/s takes about 0.71 s, so a shorter time means the pacing was not measured.
  EXPECT_GT(seconds, 0.5);
  EXPECT_GT(rate, 0.0);
  // 11.25 rounded up to the one decimal the summary prints.
  EXPECT_LE(rate, 11.3);
}

}  // namespace
