// kelvarn-loader.exe and kelvarn-flash.exe under Wine say the same lines about a port that
// cannot be opened: the box's text is what kelvarn-flash writes to stderr. Only for a port
// without a device: Wine lets a second program open a port another holds (tests/wine's
// PortTest pins that down), so a busy port cannot be had here.
#include "tests/cli/FlashBackends.h"
#include "tests/window-wine/WineWindowFixture.h"

namespace {

class WinePortWordsTest : public WineWindowTest {
 protected:
  void SetUp() override {
    WineWindowTest::SetUp();
    if (IsSkipped()) return;
    // Made ready before the window: it clears whatever stood behind the ports.
    runner = std::make_unique<FlashRunner>(FlashBackend::Wine);
  }

  // The window's box for a pick of `entry`, and kelvarn-flash's stderr for the same entry.
  void ExpectTheSameLines(const std::string& entry) {
    ASSERT_EQ(Call("post " + entry), "ok");
    const BoxState box = Box();
    ASSERT_TRUE(box.shown);
    ASSERT_EQ(box.text.rfind(entry + " is not available\n", 0), 0U) << box.text;
    ASSERT_EQ(Call("answer enter"), "ok");

    const FlashResult flash = runner->Run({"--port", entry, "ident"}, {});
    EXPECT_EQ(flash.exitStatus, 4) << flash.err;
    EXPECT_EQ(flash.err, box.text + "\n");
  }

  std::unique_ptr<FlashRunner> runner;
};

TEST_F(WinePortWordsTest, PortWithoutDeviceIsToldAlike) {
  Device(2);
  Start();
  ExpectTheSameLines("COM7");
}

// Wine lists every COM name it maps, a device behind it or not: the box names the ports
// there are instead of the picked one, never the picked one itself.
TEST_F(WinePortWordsTest, MissingPortIsNotAmongThePortsPresent) {
  Device(2);
  Start();
  ASSERT_EQ(Call("post COM5"), "ok");
  const BoxState box = Box();
  ASSERT_TRUE(box.shown);
  const std::string reason = box.text.substr(box.text.find('\n') + 1);
  EXPECT_NE(reason.find("; present: "), std::string::npos) << box.text;
  EXPECT_NE(reason.find("COM2 ("), std::string::npos) << box.text;
  EXPECT_EQ(reason.find("COM5 ("), std::string::npos) << box.text;
  ASSERT_EQ(Call("answer enter"), "ok");
}

}  // namespace
