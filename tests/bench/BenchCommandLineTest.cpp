// kelvarn-bench's command line, as a user meets it: a line it cannot take ends at once with
// status 2 and says why, before anything is built or measured; --help lists every option.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

struct BenchRun {
  int status = -1;
  std::string out;
  std::string err;
};

BenchRun RunBench(const std::vector<std::string>& arguments) {
  LaunchPlan plan;
  plan.argv = {KELVARN_BENCH};
  plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
  plan.output = ChildStream::Pipe();
  plan.errors = ChildStream::Pipe();
  ChildProcess bench(plan);
  const ChildOutput output = bench.Collect(30s);
  BenchRun run;
  run.out = output.out;
  run.err = output.err;
  if (const auto exit = bench.Wait(30s)) run.status = exit->status;
  return run;
}

struct BadLine {
  std::string name;
  std::vector<std::string> arguments;
  std::string said;  // a part of the message
};

void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

class BenchBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BenchBadLine, EndsWithStatusTwoAndSaysWhy) {
  const BenchRun run = RunBench(GetParam().arguments);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("kelvarn-bench: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Try 'kelvarn-bench --help'."), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

const BadLine BadLines[] = {
    {"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
    {"BareWord", {"quick"}, "'quick'"},
    {"MissingValue", {"--rounds"}, "--rounds"},
    {"NoRounds", {"--rounds", "0"}, "--rounds"},
    {"RoundsNotANumber", {"--cpu-rounds", "many"}, "--cpu-rounds"},
    {"WaitTooShort", {"--wait-seconds", "2"}, "--wait-seconds"},
    {"SizeWithUnknownUnit", {"--sizes", "32X"}, "--sizes"},
    {"NegativeSize", {"--sizes", "-1"}, "--sizes"},
    {"SizeWithLeadingZero", {"--sizes", "010"}, "--sizes"},
    {"SizeInBytesWithFraction", {"--sizes", "1.5K"}, "--sizes"},
    {"UnknownSection", {"--only", "paced,fast"}, "fast"},
    {"BadSizeInASet", {"--wine-sizes", "32K,lots"}, "--wine-sizes"},
    {"BadTraceSize", {"--trace-sizes", "1G"}, "--trace-sizes"},
    {"NegativeBusyCores", {"--busy-cores", "-1"}, "--busy-cores"},
    {"BadValueAfterQuick", {"--quick", "--start-runs", "none"}, "--start-runs"},
    {"PlotsNotAFolder", {"--plots", "/nonexistent/kelvarn-plots"}, "--plots"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BenchBadLine, ::testing::ValuesIn(BadLines),
                         [](const auto& row) { return row.param.name; });

TEST(BenchHelp, ListsEveryOptionAndMeasuresNothing) {
  const BenchRun run = RunBench({"--help", "--bogus"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::set<std::string> shown;
  const std::regex option("--[a-z-]+");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), option);
       it != std::sregex_iterator(); ++it) {
    shown.insert(it->str());
  }
  for (const char* name : {"--sizes",
                           "--rounds",
                           "--largest-rounds",
                           "--cpu-rounds",
                           "--strace-rounds",
                           "--wait-seconds",
                           "--wait-runs",
                           "--start-runs",
                           "--only",
                           "--byte-writes-sizes",
                           "--wine-sizes",
                           "--window-sizes",
                           "--trace-sizes",
                           "--busy-cores",
                           "--quick",
                           "--candidate",
                           "--window-candidate",
                           "--sx",
                           "--strace",
                           "--work-dir",
                           "--plots",
                           "--help"}) {
    EXPECT_EQ(shown.count(name), 1u) << name << " missing from:\n" << run.out;
  }
}

}  // namespace
