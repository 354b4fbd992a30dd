// The user's line for a failed port: it names the device and says what to do.
#include <gtest/gtest.h>

#include "serial/SerialCom.h"

namespace {

struct TextCase {
  std::string name;
  ComError error;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

const TextCase TextCases[] = {
    {"NotFoundNamesTheSetting",
     {ComErrorKind::NotFound, 2, "/dev/ttyS2"},
     "no such device: /dev/ttyS2 (set KELVARN_COM3 to the device path)"},
    {"AccessDeniedNamesTheGroup",
     {ComErrorKind::AccessDenied, 13, "/dev/ttyUSB0"},
     "you may not use /dev/ttyUSB0: join the dialout group"},
    {"Busy", {ComErrorKind::Busy, 11, "/dev/ttyS0"}, "/dev/ttyS0 is in use by another program"},
    {"NotSerial", {ComErrorKind::NotSerial, 25, "/tmp/x"}, "/tmp/x is not a serial port"},
    {"NoPortAtAll", {ComErrorKind::NoPort, 0, ""}, "no port: choose one of COM1 to COM8"},
    {"OtherGivesTheSystemsWords",
     {ComErrorKind::Other, 5, "/dev/ttyS0"},
     "/dev/ttyS0 failed: Input/output error"},
    {"ReplyTooLong",
     {ComErrorKind::ReplyTooLong, 0, "/dev/ttyS0"},
     "/dev/ttyS0 sent a line of 4096 bytes without an end"},
    {"ReplyTooSlow",
     {ComErrorKind::ReplyTooSlow, 0, "/dev/ttyS0"},
     "/dev/ttyS0 sent a line that did not end within 2 s"},
};

class ErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, SaysWhatHappened) {
  ::unsetenv("KELVARN_COM3");
  EXPECT_EQ(ComErrorText(GetParam().error), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ErrorText, ::testing::ValuesIn(TextCases),
                         [](const auto& row) { return row.param.name; });

TEST(ErrorTextSetting, NotFoundNamesThePortWhoseSettingPointsThere) {
  ::setenv("KELVARN_COM6", "/dev/ttyACM3", 1);
  EXPECT_EQ(ComErrorText({ComErrorKind::NotFound, 2, "/dev/ttyACM3"}),
            "no such device: /dev/ttyACM3 (set KELVARN_COM6 to the device path)");
  ::unsetenv("KELVARN_COM6");
}

}  // namespace
