// The record the Windows build hands to SetCommState for the device's line. Wine takes any
// record; Windows refuses one whose XON and XOFF characters are the same, so this is checked
// on the record itself.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "device/Protocol.h"
#include "tests/wine/ProbeFixture.h"

namespace {

std::map<std::string, long> Fields(const std::string& line) {
  std::map<std::string, long> fields;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const auto equals = word.find('=');
    if (equals == std::string::npos) {
      ADD_FAILURE() << "not NAME=VALUE: " << line;
      return {};
    }
    fields[word.substr(0, equals)] = std::stol(word.substr(equals + 1));
  }
  return fields;
}

class WindowsLineSettings : public ProbeTestBase {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(ProbeBackend::Wine); }
};

TEST_F(WindowsLineSettings, DeviceLineIs115200EightNoneOneWithoutFlowControl) {
  probe = StartProbe(ProbeBackend::Wine, {});
  auto f = Fields(probe->Call(std::string("linesettings ") + PortMode));
  ASSERT_FALSE(f.empty());

  EXPECT_EQ(f["BaudRate"], 115200);
  EXPECT_EQ(f["ByteSize"], 8);
  EXPECT_EQ(f["Parity"], 0);    // NOPARITY
  EXPECT_EQ(f["StopBits"], 0);  // ONESTOPBIT
  EXPECT_EQ(f["fBinary"], 1);
  EXPECT_EQ(f["fParity"], 0);
  EXPECT_EQ(f["fOutX"], 0);
  EXPECT_EQ(f["fInX"], 0);
  EXPECT_EQ(f["fOutxCtsFlow"], 0);
  EXPECT_EQ(f["fOutxDsrFlow"], 0);
  EXPECT_EQ(f["fDsrSensitivity"], 0);
  EXPECT_NE(f["fDtrControl"], 2);  // DTR_CONTROL_HANDSHAKE
  EXPECT_NE(f["fRtsControl"], 2);  // RTS_CONTROL_HANDSHAKE
  EXPECT_NE(f["XonChar"], f["XoffChar"]);
  EXPECT_EQ(f["DCBlength"], 28);  // sizeof(DCB) on both Windows targets
}

}  // namespace
