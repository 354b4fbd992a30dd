// Single-byte line text against the window's UTF-8.
#include <gtest/gtest.h>

#include "device/TextConversion.h"

namespace {

struct Case {
  const char* name;
  std::string from;
  std::string to;
};

class ReplyDisplay : public ::testing::TestWithParam<Case> {};
TEST_P(ReplyDisplay, Converts) { EXPECT_EQ(ReplyToDisplay(GetParam().from), GetParam().to); }
INSTANTIATE_TEST_SUITE_P(Cases, ReplyDisplay,
                         ::testing::Values(Case{"Ascii", "UNIT 2.10", "UNIT 2.10"},
                                           Case{"Latin1", "\xE4\xFF", "\xC3\xA4\xC3\xBF"},
                                           Case{"ControlBytesKept", "\n\tA", "\n\tA"},
                                           Case{"CutAtNul", std::string("UN\0IT", 5), "UN"},
                                           Case{"LeadingNul", std::string("\0IT", 3), ""}),
                         [](const auto& row) { return std::string(row.param.name); });

class CommandText : public ::testing::TestWithParam<Case> {};
TEST_P(CommandText, Converts) { EXPECT_EQ(CommandFromDisplay(GetParam().from), GetParam().to); }
INSTANTIATE_TEST_SUITE_P(Cases, CommandText,
                         ::testing::Values(Case{"Ascii", "ID", "ID"},
                                           Case{"Latin1", "\xC3\xA4", "\xE4"},
                                           Case{"ThreeByteChar", "\xE2\x82\xAC", "?"},
                                           Case{"FourByteChar", "\xF0\x9F\x98\x80", "?"},
                                           Case{"MalformedSequence", "a\xC3", "a?"},
                                           Case{"StrayContinuation",
                                                "\x80"
                                                "b",
                                                "?b"},
                                           Case{"CutTo255Bytes",
                                                std::string(254, 'x') + "\xC3\xA4\xC3\xA4",
                                                std::string(254, 'x') + "\xE4"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
