// The Windows build's one UTF-8 <-> UTF-16 conversion, run under Wine through the probe:
// what the window shows, what the port list names and which path the file system is asked
// for all rest on it.
#include <gtest/gtest.h>

#include <string>

#include "tests/wine/ProbeFixture.h"

namespace {

struct TextCase {
  std::string name;
  std::string utf8;   // hex, "-" for none
  std::string utf16;  // hex, four digits a code unit
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// Texts that are the same in both forms: each goes both ways.
const TextCase Texts[] = {
    {"Empty", "-", "-"},
    {"PortName", "434F4D31", "0043004F004D0031"},
    {"LatinOne", "C3A9", "00E9"},
    {"ThreeBytes", "E282AC", "20AC"},
    {"BeyondTheBasicPlane", "F09F9880", "D83DDE00"},
    {"Mixed", "41C3A9E282ACF09F98805A", "004100E920ACD83DDE00005A"},
};

class WideTextUnderWine : public ProbeTestBase, public ::testing::WithParamInterface<TextCase> {
 protected:
  void SetUp() override {
    SkipWithoutWindowsBuild(ProbeBackend::Wine);
    probe = StartProbe(ProbeBackend::Wine, {});
  }
};

TEST_P(WideTextUnderWine, GoesBothWaysUnchanged) {
  const TextCase& c = GetParam();
  EXPECT_EQ(probe->Call("widen " + c.utf8), c.utf16);
  EXPECT_EQ(probe->Call("widenexact " + c.utf8), c.utf16);
  EXPECT_EQ(probe->Call("narrow " + c.utf16), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, WideTextUnderWine, ::testing::ValuesIn(Texts),
                         [](const auto& row) { return row.param.name; });

// Bytes or units that are no text: shown with a replacement character, never a path.
struct MalformedCase {
  std::string name;
  std::string command;
  std::string result;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

const MalformedCase Malformed[] = {
    {"StrayByteShown", "widen 41FF42", "0041FFFD0042"},
    {"StrayByteNoPath", "widenexact 41FF42", "none"},
    {"CutSequenceShown", "widen 41E282", "0041FFFD"},
    {"CutSequenceNoPath", "widenexact 41E282", "none"},
    {"OverlongNoPath", "widenexact C0AF", "none"},
    {"LoneHighSurrogate", "narrow 0041D800", "41EFBFBD"},
    {"LoneLowSurrogate", "narrow DC000042", "EFBFBD42"},
};

class MalformedTextUnderWine : public ProbeTestBase,
                               public ::testing::WithParamInterface<MalformedCase> {
 protected:
  void SetUp() override {
    SkipWithoutWindowsBuild(ProbeBackend::Wine);
    probe = StartProbe(ProbeBackend::Wine, {});
  }
};

TEST_P(MalformedTextUnderWine, IsMarkedOrRefused) {
  EXPECT_EQ(probe->Call(GetParam().command), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Malformed, MalformedTextUnderWine, ::testing::ValuesIn(Malformed),
                         [](const auto& row) { return row.param.name; });

}  // namespace
