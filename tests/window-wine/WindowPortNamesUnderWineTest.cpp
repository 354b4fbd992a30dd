// The COM entries of kelvarn-loader.exe under Wine name what is behind them: each entry's
// tip, shown with the pointer resting on it, and the reason line of the port box, which
// names the ports the system has.
#include "tests/probe/ProbeCommands.h"
#include "tests/window-wine/WineWindowFixture.h"

namespace {

class WinePortNamesTest : public WineWindowTest {
 protected:
  std::string Tip(const std::string& item) {
    const std::string answer = Call("tooltip " + item);
    return answer == "none" ? "<no tip>" : ProbeHexDecode(answer);
  }
};

TEST_F(WinePortNamesTest, TipsNameTheDeviceOrItsAbsence) {
  Device(2);
  Start();
  const struct {
    const char* item;
    std::string tip;
  } cases[] = {
      // Wine's ports have no SetupAPI entry; the kernel device of SERIALCOMM names them. Wine
      // lists every COM1 to COM8 there, with a device behind it or not.
      {"COM2", "COM2: \\Device\\Serial1"},
      {"COM7", "COM7: \\Device\\Serial6"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tip(c.item), c.tip) << c.item;
}

TEST_F(WinePortNamesTest, PortBoxNamesThePresentPorts) {
  Device(2);
  Start();
  ASSERT_EQ(Call("post COM7"), "ok");
  const BoxState box = Box();
  ASSERT_TRUE(box.shown);
  const std::size_t lineEnd = box.text.find('\n');
  EXPECT_EQ(box.text.substr(0, lineEnd), "COM7 is not available");
  const std::string reason = lineEnd == std::string::npos ? "" : box.text.substr(lineEnd + 1);
  EXPECT_NE(reason.find("present: "), std::string::npos) << reason;
  EXPECT_NE(reason.find("COM2 (\\Device\\Serial1)"), std::string::npos) << reason;
  EXPECT_EQ(Call("answer enter"), "ok");
}

}  // namespace
