// kelvarn-bench's good lines and what they set: the figures it measures are only as right as
// the sizes and counts it reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"

namespace {

constexpr std::size_t KiB = 1024;

struct GoodLine {
  std::string name;
  std::vector<std::string> arguments;
  std::function<void(const BenchOptions&)> check;
};

void PrintTo(const GoodLine& c, std::ostream* out) { *out << c.name; }

class BenchGoodLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(BenchGoodLine, SetsWhatItSays) {
  BenchOptions options;
  ASSERT_NO_THROW(options = ParseBenchOptions(GetParam().arguments));
  GetParam().check(options);
}

using O = const BenchOptions&;

const GoodLine GoodLines[] = {
    {"NoneGivesTheDefaults",
     {},
     [](O o) {
       const BenchOptions d;
       EXPECT_EQ(o.sizes, d.sizes);
       EXPECT_EQ(o.rounds, d.rounds);
       EXPECT_EQ(o.sections, d.sections);
       EXPECT_EQ(o.wineSizes, d.wineSizes);
       EXPECT_EQ(o.plotsDir, "") << "no plots unless asked for";
       EXPECT_FALSE(o.help);
     }},
    {"SizesWithUnits",
     {"--sizes", "8K,1M,4096"},
     [](O o) {
       EXPECT_EQ(o.sizes, (std::vector<std::size_t>{8 * KiB, 1024 * KiB, 4096}));
     }},
    {"SizesWithEquals",
     {"--sizes=32K"},
     [](O o) { EXPECT_EQ(o.sizes, std::vector<std::size_t>{32 * KiB}); }},
    {"ZeroSize", {"--sizes", "0"}, [](O o) { EXPECT_EQ(o.sizes, std::vector<std::size_t>{0}); }},
    {"LaterSizesWin",
     {"--sizes", "8K", "--sizes", "16K"},
     [](O o) { EXPECT_EQ(o.sizes, std::vector<std::size_t>{16 * KiB}); }},
    {"SizeSets",
     {"--wine-sizes", "8K,256K", "--window-sizes", "32K", "--byte-writes-sizes", "1M",
      "--trace-sizes", "8K"},
     [](O o) {
       EXPECT_EQ(o.traceSizes, std::set<std::size_t>{8 * KiB});
       EXPECT_EQ(o.wineSizes, (std::set<std::size_t>{8 * KiB, 256 * KiB}));
       EXPECT_EQ(o.windowSizes, std::set<std::size_t>{32 * KiB});
       EXPECT_EQ(o.byteWritesSizes, std::set<std::size_t>{1024 * KiB});
     }},
    {"SizeSetsOfNone",
     {"--wine-sizes", "none", "--window-sizes", "none", "--byte-writes-sizes", "none",
      "--trace-sizes", "none"},
     [](O o) {
       EXPECT_TRUE(o.traceSizes.empty());
       EXPECT_TRUE(o.wineSizes.empty());
       EXPECT_TRUE(o.windowSizes.empty());
       EXPECT_TRUE(o.byteWritesSizes.empty());
     }},
    {"Counts",
     {"--rounds", "2", "--largest-rounds", "1", "--cpu-rounds", "4", "--strace-rounds", "3",
      "--wait-seconds", "3", "--wait-runs", "6", "--start-runs", "7", "--busy-cores", "0"},
     [](O o) {
       EXPECT_EQ(o.busyCores, 0);
       EXPECT_EQ(o.rounds, 2);
       EXPECT_EQ(o.largestRounds, 1);
       EXPECT_EQ(o.cpuRounds, 4);
       EXPECT_EQ(o.straceRounds, 3);
       EXPECT_EQ(o.waitSeconds, 3);
       EXPECT_EQ(o.waitRuns, 6);
       EXPECT_EQ(o.startRuns, 7);
     }},
    {"Sections",
     {"--only", "boards,latency"},
     [](O o) {
       EXPECT_EQ(o.sections, (std::set<std::string>{"boards", "latency"}));
     }},
    {"QuickThenACount",
     {"--quick", "--rounds", "7"},
     [](O o) {
       EXPECT_EQ(o.sizes, (std::vector<std::size_t>{8 * KiB, 32 * KiB}));
       EXPECT_EQ(o.rounds, 7) << "what follows --quick changes what it set";
       EXPECT_EQ(o.waitSeconds, 5);
     }},
    {"ACountThenQuick", {"--rounds", "7", "--quick"}, [](O o) { EXPECT_EQ(o.rounds, 3); }},
    {"Programs",
     {"--candidate", "/a", "--window-candidate", "/b", "--sx", "/c", "--strace", "/d", "--work-dir",
      "/e", "--plots", "/f"},
     [](O o) {
       EXPECT_EQ(o.plotsDir, "/f");
       EXPECT_EQ(o.programs.candidate, "/a");
       EXPECT_EQ(o.programs.windowCandidate, "/b");
       EXPECT_EQ(o.programs.sx, "/c");
       EXPECT_EQ(o.programs.strace, "/d");
       EXPECT_EQ(o.programs.workDir, "/e");
     }},
    {"Help", {"--help"}, [](O o) { EXPECT_TRUE(o.help); }},
    {"HelpWinsOverWhatFollows",
     {"--help", "--rounds", "0", "--bogus"},
     [](O o) { EXPECT_TRUE(o.help); }},
};

INSTANTIATE_TEST_SUITE_P(Lines, BenchGoodLine, ::testing::ValuesIn(GoodLines),
                         [](const auto& row) { return row.param.name; });

}  // namespace
