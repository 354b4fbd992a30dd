// list-ports' output: one line per port for people, a JSON array for scripts, and the rule
// that keeps every JSON text UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Flash.h"
#include "cli/Json.h"
#include "serial/PortList.h"

namespace {

// Checks the port list as lines and as JSON, then the writing of single JSON strings. One list of
// four ports goes through both writers, so the two expected texts can be read side by side; the
// ports differ in what they leave empty. The string cases come from a table, each with its bytes
// and the literal expected between the quotes.
PortInfo Sample(std::string device, std::string driver, ComPort com) {
  PortInfo port;
  port.device = std::move(device);
  port.driver = std::move(driver);
  // 0 means no COM entry: the line then has no "(COMn)" and the JSON has null.
  port.comEntry = com;
  return port;
}

TEST(PortListOutput, LinesAndJson) {
  PortInfo usb = Sample("/dev/ttyUSB0", "ftdi_sio", 7);
  // Filled by position: the empty text is the serial number, which becomes null in the JSON. The
  // product's quotes and backslash show that the lines leave them as they are while the JSON
  // escapes them.
  usb.usb = UsbIdentity{"0403", "6001", "FTDI", "Say \"hi\"\\", "", "00"};
  usb.stableName = "/dev/serial/by-id/x";
  // Windows names its own COM ports and may give no driver, only the hardware id.
  PortInfo windows = Sample("COM3", "", 3);
  // With no driver and no USB identity, this becomes the description in both outputs.
  windows.hardwareId = "USB\\VID_0403&PID_6001";
  const std::vector<PortInfo> ports = {Sample("/dev/ttyS0", "serial", 1), usb, windows,
                                       Sample("/dev/ttyX", "", 0)};

  std::ostringstream lines;
  WritePortLines(ports, lines);
  // The list's order is kept. COM3 gets no "(COM3)" because the device already has that name,
  // though its JSON still carries the entry. The last port has nothing to describe, and no blanks
  // trail its name.
  EXPECT_EQ(lines.str(),
            "/dev/ttyS0 (COM1)  serial\n"
            "/dev/ttyUSB0 (COM7)  ftdi_sio, USB 0403:6001, FTDI Say \"hi\"\\, interface 00"
            "  /dev/serial/by-id/x\n"
            "COM3  USB\\VID_0403&PID_6001\n"
            "/dev/ttyX\n");

  std::ostringstream json;
  WritePortJson(ports, json);
  // In this raw string the backslashes are JSON's own escapes, and the line break before the
  // closing parenthesis is the newline expected after the array.
  EXPECT_EQ(json.str(), R"([
  {
    "device": "/dev/ttyS0",
    "description": "serial",
    "driver": "serial",
    "usb": null,
    "hardware_id": null,
    "stable_name": null,
    "com_entry": "COM1"
  },
  {
    "device": "/dev/ttyUSB0",
    "description": "ftdi_sio, USB 0403:6001, FTDI Say \"hi\"\\, interface 00",
    "driver": "ftdi_sio",
    "usb": {
      "vid": "0403",
      "pid": "6001",
      "manufacturer": "FTDI",
      "product": "Say \"hi\"\\",
      "serial_number": null,
      "interface": "00"
    },
    "hardware_id": null,
    "stable_name": "/dev/serial/by-id/x",
    "com_entry": "COM7"
  },
  {
    "device": "COM3",
    "description": "USB\\VID_0403&PID_6001",
    "driver": null,
    "usb": null,
    "hardware_id": "USB\\VID_0403&PID_6001",
    "stable_name": null,
    "com_entry": "COM3"
  },
  {
    "device": "/dev/ttyX",
    "description": "",
    "driver": null,
    "usb": null,
    "hardware_id": null,
    "stable_name": null,
    "com_entry": null
  }
]
)");

  std::ostringstream none;
  WritePortLines({}, none);
  EXPECT_EQ(none.str(), "No serial devices found.\n");
  std::ostringstream emptyJson;
  // No ports still give an array, so a script can parse the output; the sentence is for people
  // alone.
  WritePortJson({}, emptyJson);
  EXPECT_EQ(emptyJson.str(), "[]\n");
}

struct JsonTextCase {
  const char* name;
  std::string text;
  std::string literal;
};

void PrintTo(const JsonTextCase& c, std::ostream* out) { *out << c.name; }

class Utf8InJson : public ::testing::TestWithParam<JsonTextCase> {};

// What is UTF-8 passes as it is; each run of bytes that is not becomes one U+FFFD, so that
// a JSON reader never refuses a line for a port name or a device's reply.
TEST_P(Utf8InJson, IsUtf8WhateverTheBytes) {
  EXPECT_EQ(JsonText(JsonValue(GetParam().text)), "\"" + GetParam().literal + "\"");
}

const std::string Replaced = "\xEF\xBF\xBD";

// A run is the longest start of a valid character. E2 82 before "A" is one run, so one
// replacement. C0 can start nothing, and E0 cannot be followed by 80, so the five bytes of
// Overlong count one by one; so do a surrogate's three. Edges holds the characters next to the
// forbidden ranges, such as U+D7FF and U+E000. Split literals keep a following "b" or "A" out of
// the hex escape, and the NUL case needs its length of 3, or the text would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8InJson,
    ::testing::Values(JsonTextCase{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      JsonTextCase{"Escapes", "a\"b\\c\n\r\t\x01\x1f\x7f",
                                   "a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f"},
                      JsonTextCase{"TwoThreeAndFourBytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80",
                                   "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      JsonTextCase{"Edges", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
                                   "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
                      JsonTextCase{"LoneLatin1Byte", "/dev/tty\xFF", "/dev/tty" + Replaced},
                      JsonTextCase{"ContinuationAlone",
                                   "a\x80"
                                   "b",
                                   "a" + Replaced + "b"},
                      JsonTextCase{"CutShort",
                                   "\xE2\x82"
                                   "A",
                                   Replaced + "A"},
                      JsonTextCase{"CutAtTheEnd", "x\xF0\x9F\x98", "x" + Replaced},
                      JsonTextCase{"Overlong", "\xC0\xAF\xE0\x80\xAF",
                                   Replaced + Replaced + Replaced + Replaced + Replaced},
                      JsonTextCase{"Surrogate", "\xED\xA0\x80", Replaced + Replaced + Replaced},
                      JsonTextCase{"AboveTheLast", "\xF4\x90\x80\x80\xF5",
                                   Replaced + Replaced + Replaced + Replaced + Replaced},
                      JsonTextCase{"NulInside", std::string("a\0b", 3), "a\\u0000b"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
