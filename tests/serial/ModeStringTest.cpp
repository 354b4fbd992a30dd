// The POSIX layer's reading of mode strings: what Windows' BuildCommDCBA would take for the
// loader's purposes, and nothing half-read.
#include <gtest/gtest.h>

#include "serial/ModeString.h"

namespace {

struct GoodMode {
  std::string name;
  std::string text;
  LineMode mode;
};

void PrintTo(const GoodMode& c, std::ostream* out) { *out << c.name; }

const GoodMode GoodModes[] = {
    {"TheLoadersMode", "115200,n,8,1", {115200, ModeParity::None, 8, ModeStopBits::One}},
    {"SpacesAroundFields", " 9600 , e ,7 , 2 ", {9600, ModeParity::Even, 7, ModeStopBits::Two}},
    {"UpperCaseParity", "19200,O,8,1", {19200, ModeParity::Odd, 8, ModeStopBits::One}},
    {"MarkParity", "1200,m,7,1", {1200, ModeParity::Mark, 7, ModeStopBits::One}},
    {"SpaceParity", "1200,S,6,2", {1200, ModeParity::Space, 6, ModeStopBits::Two}},
    {"FiveBitsOneAndAHalfStop",
     "110,n,5,1.5",
     {110, ModeParity::None, 5, ModeStopBits::OneAndHalf}},
    {"BaudLargerThanAnyUart",
     "4294967295,n,8,1",
     {4294967295u, ModeParity::None, 8, ModeStopBits::One}},
    {"TabsAsSpaces", "\t57600,\tn,8,1\t", {57600, ModeParity::None, 8, ModeStopBits::One}},
};

class GoodModeString : public ::testing::TestWithParam<GoodMode> {};

TEST_P(GoodModeString, Parses) {
  const auto parsed = ParseModeString(GetParam().text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, GoodModeString, ::testing::ValuesIn(GoodModes),
                         [](const auto& row) { return row.param.name; });

struct BadMode {
  std::string name;
  std::string text;
};

void PrintTo(const BadMode& c, std::ostream* out) { *out << c.name; }

const BadMode BadModes[] = {
    {"Empty", ""},
    {"OnlySpaces", "   "},
    {"BaudOnly", "115200"},
    {"NoStopBits", "115200,n,8"},
    {"FifthField", "115200,n,8,1,p"},
    {"TrailingComma", "115200,n,8,1,"},
    {"EmptyField", "115200,,8,1"},
    {"Semicolons", "115200;n;8;1"},
    {"UnknownParity", "115200,x,8,1"},
    {"ParityWord", "115200,none,8,1"},
    {"FourDataBits", "115200,n,4,1"},
    {"NineDataBits", "115200,n,9,1"},
    {"ThreeStopBits", "115200,n,8,3"},
    {"StopBitsWritten1Point0", "115200,n,8,1.0"},
    {"ZeroBaud", "0,n,8,1"},
    {"LeadingZeroBaud", "09600,n,8,1"},
    {"NegativeBaud", "-9600,n,8,1"},
    {"BaudPastThirtyTwoBits", "4294967296,n,8,1"},
    {"SpaceInsideNumber", "115 200,n,8,1"},
    {"WordForBaud", "fast,n,8,1"},
    {"WindowsKeywordForm", "baud=115200 parity=N data=8 stop=1"},
    {"NulInside", std::string("115200,n,8,1\0junk", 17)},
};

class BadModeString : public ::testing::TestWithParam<BadMode> {};

TEST_P(BadModeString, IsRefused) { EXPECT_FALSE(ParseModeString(GetParam().text).has_value()); }

INSTANTIATE_TEST_SUITE_P(Modes, BadModeString, ::testing::ValuesIn(BadModes),
                         [](const auto& row) { return row.param.name; });

}  // namespace
