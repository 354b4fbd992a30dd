// The line after a good program run: bytes, time and rate.
#include <gtest/gtest.h>

#include "cli/Flash.h"

namespace {

// Checks the summary line by a table: each case gives a byte count and a time in seconds, and one
// test body compares the returned text.
struct SummaryCase {
  const char* name;
  std::uint64_t bytes;
  double seconds;
  std::string line;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, SaysBytesTimeAndRate) {
  EXPECT_EQ(TransferSummary(GetParam().bytes, GetParam().seconds), GetParam().line);
}

// A KiB is 1024 bytes: 262144 bytes are 256 KiB, and 256 / 24.3 gives 10.5. Without a time above
// zero the line stops after the bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    ::testing::Values(
        SummaryCase{"Typical", 262144, 24.3, "Sent 262144 bytes in 24.3 s (10.5 KiB/s)"},
        SummaryCase{"OneKiBPerSecond", 1024, 1.0, "Sent 1024 bytes in 1.0 s (1.0 KiB/s)"},
        SummaryCase{"NoTime", 384, 0.0, "Sent 384 bytes"},
        SummaryCase{"NegativeTime", 384, -1.0, "Sent 384 bytes"},
        SummaryCase{"NothingSent", 0, 2.0, "Sent 0 bytes in 2.0 s (0.0 KiB/s)"},
        SummaryCase{"AboveFourGiB", 5000000000ULL, 200.0,
                    "Sent 5000000000 bytes in 200.0 s (24414.1 KiB/s)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
