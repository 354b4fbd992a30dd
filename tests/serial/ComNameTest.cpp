// COM names as every reader of them takes them: the PORT argument, the Windows port list,
// the adapters to renumber.
#include <gtest/gtest.h>

#include "serial/ComName.h"

namespace {

struct NameCase {
  const char* name;
  const char* text;
  bool comName;
  int number;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ComNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComNameTest, ReadsTheNameAndItsNumber) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsComName(c.text), c.comName) << c.text;
  EXPECT_EQ(ComNameNumber(c.text), c.number) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComNameTest,
    ::testing::Values(
        NameCase{"One", "COM1", true, 1}, NameCase{"Eight", "COM8", true, 8},
        NameCase{"Twelve", "COM12", true, 12}, NameCase{"HighestThreeDigits", "COM999", true, 999},
        NameCase{"AnyCase", "cOm3", true, 3}, NameCase{"Zero", "COM0", true, 0},
        NameCase{"LeadingZero", "COM03", true, 0}, NameCase{"FourDigits", "COM1000", true, 0},
        NameCase{"ManyDigits", "COM99999999999999999999", true, 0},
        NameCase{"NoDigits", "COM", false, 0}, NameCase{"Empty", "", false, 0},
        NameCase{"OtherPrefix", "CON3", false, 0}, NameCase{"TrailingLetter", "COM3a", false, 0},
        NameCase{"Blank", "COM 3", false, 0}, NameCase{"Sign", "COM-3", false, 0},
        NameCase{"DevicePath", "/dev/ttyS0", false, 0},
        NameCase{"DeviceNamespace", "\\\\.\\COM12", false, 0},
        NameCase{"PrinterPort", "LPT1", false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
