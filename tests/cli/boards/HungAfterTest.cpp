// How long a board may stay silent before it counts as hung: --hung-after, or
// KELVARN_HUNG_AFTER, in seconds; 30 when neither is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <sstream>

#include "cli/Flash.h"

namespace {

// One command line and environment with the outcome expected; the refused cases carry 0 in
// seconds, which is not compared.
struct LimitCase {
  const char* name;
  std::vector<std::string> args;       // between the program's name and the command
  std::optional<std::string> setting;  // KELVARN_HUNG_AFTER
  ExitStatus status;
  double seconds;  // when parsed
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class HungAfterLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  // Runs even when an ASSERT ended the body early, so no case hands its setting to the next test
  // in this process.
  void TearDown() override { ::unsetenv("KELVARN_HUNG_AFTER"); }
};

TEST_P(HungAfterLimit, ParsesOrRefuses) {
  const LimitCase& c = GetParam();
  if (c.setting) {
    ASSERT_EQ(::setenv("KELVARN_HUNG_AFTER", c.setting->c_str(), 1), 0);
  } else {
    ::unsetenv("KELVARN_HUNG_AFTER");
  }
  std::vector<std::string> args = {"kelvarn-flash", "-p", "COM1", "-p", "COM2"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("ident");
  std::vector<const char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and stay
  // unchanged until the parse is over.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;

  const ParsedArguments parsed =
      ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), out, err);

  EXPECT_EQ(parsed.status, c.status) << err.str();
  if (c.status == ExitStatus::Success) {
    ASSERT_TRUE(parsed.request) << err.str();
    // Exact comparison of doubles holds because 2.5 and the whole numbers used here have exact
    // binary forms.
    EXPECT_EQ(parsed.request->hungAfterSeconds, c.seconds);
  } else {
    EXPECT_FALSE(parsed.request);
    // The message must name the option even when the bad value came from the environment, as in
    // BadSetting.
    EXPECT_NE(err.str().find("--hung-after"), std::string::npos) << err.str();
  }
}

// The option wins over the variable: 7 against 4 gives 7. Zero is refused like a negative number,
// so the limit can't be switched off that way.
INSTANTIATE_TEST_SUITE_P(
    Cases, HungAfterLimit,
    ::testing::Values(
        LimitCase{"ThirtyByDefault", {}, std::nullopt, ExitStatus::Success, 30},
        LimitCase{"Option", {"--hung-after", "2.5"}, std::nullopt, ExitStatus::Success, 2.5},
        LimitCase{"Setting", {}, std::string("4"), ExitStatus::Success, 4},
        LimitCase{
            "OptionOverSetting", {"--hung-after", "7"}, std::string("4"), ExitStatus::Success, 7},
        LimitCase{"Zero", {"--hung-after", "0"}, std::nullopt, ExitStatus::Usage, 0},
        LimitCase{"Negative", {"--hung-after", "-3"}, std::nullopt, ExitStatus::Usage, 0},
        LimitCase{"NotANumber", {"--hung-after", "soon"}, std::nullopt, ExitStatus::Usage, 0},
        LimitCase{"BadSetting", {}, std::string("never"), ExitStatus::Usage, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The text a hung board ends with names the limit as it was given.
TEST(HungText, NamesTheLimit) {
  // A whole number of seconds is written without decimals, 30 and not 30.0, though the limit is
  // held as a double.
  EXPECT_EQ(HungText(30), "hung: no answer from the port's driver for 30 s");
  EXPECT_EQ(HungText(2.5), "hung: no answer from the port's driver for 2.5 s");
}

}  // namespace
