// kelvarn-loader.exe as it starts under Wine, and its port list: the window and every
// control as the form designer placed them, the keyboard order, the port pick with its box.
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/probe/ProbeCommands.h"
#include "tests/window-wine/WineWindowFixture.h"

using namespace std::chrono_literals;

namespace {

struct ControlCase {
  const char* name;
  const char* kind;              // the Win32 class
  int left, top, width, height;  // in the client area; Edit3 by its group's offset
  const char* text;
  bool enabled;
  bool readOnly;
};

const ControlCase Controls[] = {
    {"RadioGroup1", "Button", 8, 8, 65, 233, "COM Port", true, false},
    {"Button1", "Button", 88, 16, 75, 25, "Ident", false, false},
    {"Edit1", "Edit", 176, 16, 209, 21, "", true, true},
    {"Button2", "Button", 88, 56, 75, 25, "File", false, false},
    {"Edit2", "Edit", 176, 56, 209, 21, "", true, false},
    {"Button3", "Button", 88, 96, 75, 25, "Program", false, false},
    {"ProgressBar1", "msctls_progress32", 176, 96, 209, 25, "", true, false},
    {"Button4", "Button", 88, 136, 75, 25, "Send Cmd", false, false},
    {"Edit4", "Edit", 176, 136, 121, 21, "", true, false},
    {"GroupBox1", "Button", 88, 176, 297, 57, "Status / Reply", true, false},
    {"Edit3", "Edit", 88 + 8, 176 + 24, 281, 21, "", true, true},
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Decoded(const std::string& hex) { return ProbeHexDecode(hex); }

const std::vector<std::string> CommandButtons = {"Button1", "Button2", "Button3", "Button4"};

}  // namespace

TEST_F(WineWindowTest, StartsAsDesigned) {
  Start();
  // Caption, outer place and size, the frame's buttons.
  const auto form = Words(Call("form"));
  ASSERT_EQ(form.size(), 11u);
  EXPECT_EQ(Decoded(form[0]), "Kelvarn Firmware Loader v.1.02");
  EXPECT_EQ(form[1] + " " + form[2] + " " + form[3] + " " + form[4], "537 278 409 287");
  EXPECT_LT(std::stoi(form[5]), 409);  // the client area is inside the frame
  EXPECT_LT(std::stoi(form[6]), 287);
  EXPECT_EQ(form[7] + form[8] + form[9] + form[10], "1111") << "sizable, menu, min, max";

  for (const ControlCase& c : Controls) {
    SCOPED_TRACE(c.name);
    const ControlState state = Control(c.name);
    EXPECT_EQ(state.kind, c.kind);
    EXPECT_EQ(state.left, c.left);
    EXPECT_EQ(state.top, c.top);
    EXPECT_EQ(state.width, c.width);
    EXPECT_EQ(state.height, c.height);
    EXPECT_EQ(state.text, c.text);
    EXPECT_EQ(state.enabled, c.enabled);
    EXPECT_EQ(state.readOnly, c.readOnly);
    EXPECT_TRUE(state.visible);
  }

  // Eight items in one column inside the group's frame, none selected.
  const ControlState group = Control("RadioGroup1");
  int previousBottom = group.top;
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "COM" + std::to_string(i);
    SCOPED_TRACE(name);
    const ControlState item = Control(name);
    EXPECT_EQ(item.text, name);
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(item.left, Control("COM1").left);
    EXPECT_GE(item.top, previousBottom);
    EXPECT_GE(item.left, group.left);
    EXPECT_LE(item.left + item.width, group.left + group.width);
    EXPECT_LE(item.top + item.height, group.top + group.height);
    EXPECT_FALSE(Checked(name));
    previousBottom = item.top + item.height;
  }

  const BarState bar = Bar();
  EXPECT_EQ(bar.low, 0);
  EXPECT_EQ(bar.high, 100);
  EXPECT_EQ(bar.position, 0);
  EXPECT_EQ(Box(0).shown, false);
  Shot("form", "loader-window.bmp");
}

// At 120 DPI every place and size is 1.25 times the designed one.
TEST_F(WineWindowTest, ScalesWithTheScreensDpi) {
  Start(120);
  const auto scaled = [](int designed) { return (designed * 120 + 48) / 96; };
  const auto form = Words(Call("form"));
  ASSERT_EQ(form.size(), 11u);
  EXPECT_EQ(std::stoi(form[3]), scaled(409));
  EXPECT_EQ(std::stoi(form[4]), scaled(287));
  for (const ControlCase& c : Controls) {
    SCOPED_TRACE(c.name);
    const ControlState state = Control(c.name);
    EXPECT_EQ(state.left, scaled(c.left));
    EXPECT_EQ(state.top, scaled(c.top));
    EXPECT_EQ(state.width, scaled(c.width));
    EXPECT_EQ(state.height, scaled(c.height));
  }
  Shot("form", "loader-window-120dpi.bmp");
}

TEST_F(WineWindowTest, KeepsItsControlsInPlaceWhenResized) {
  Start();
  ASSERT_EQ(Call("resize 800 560"), "ok");
  const auto form = Words(Call("form"));
  ASSERT_EQ(form.size(), 11u);
  EXPECT_EQ(form[3] + " " + form[4], "800 560");
  for (const ControlCase& c : Controls) {
    SCOPED_TRACE(c.name);
    const ControlState state = Control(c.name);
    EXPECT_EQ(state.left, c.left);
    EXPECT_EQ(state.top, c.top);
    EXPECT_EQ(state.width, c.width);
    EXPECT_EQ(state.height, c.height);
  }
}

TEST_F(WineWindowTest, KeyboardOrderIsTheFormsTabOrder) {
  Device(5);
  Start();
  // The child list, which is the order the dialog keyboard walks.
  EXPECT_EQ(Call("zorder"),
            "RadioGroup1 COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 Button1 Edit1 Button2 Button3 "
            "Edit2 ProgressBar1 GroupBox1 Edit3 Button4 Edit4");
  ASSERT_EQ(Call("click COM5"), "ok");
  // Tab stops only: the list is one stop, at its selected item.
  EXPECT_EQ(Call("tab Button1"), "Edit1 Button2 Button3 Edit2 Edit3 Button4 Edit4 COM5 Button1");
}

TEST_F(WineWindowTest, GoodPickEnablesTheButtonsAndShowsNothing) {
  KelvarnSim& sim = Device(5);
  Start();
  ASSERT_EQ(Call("click COM5"), "ok");
  EXPECT_TRUE(Checked("COM5"));
  for (const std::string& button : CommandButtons) EXPECT_TRUE(Control(button).enabled) << button;
  EXPECT_FALSE(Box(300).shown);
  // The port is open at the device's mode: a command goes through.
  ASSERT_EQ(Call("click Button1"), "ok");
  EXPECT_EQ(Control("Edit1").text.empty(), false);
  EXPECT_EQ(sim.Lines().front(), "ID");
}

TEST_F(WineWindowTest, FailedPickShowsItsBoxClosesTheOpenPortAndFallsBack) {
  KelvarnSim& com2 = Device(2);
  Start();
  ASSERT_EQ(Call("click COM2"), "ok");
  ASSERT_TRUE(Control("Button1").enabled);

  // COM7 has no device: the click opens a modal box, so it is posted.
  ASSERT_EQ(Call("post COM7"), "ok");
  const BoxState box = Box();
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.text.substr(0, box.text.find('\n')), "COM7 is not available");
  EXPECT_NE(box.text.find('\n'), std::string::npos) << "a reason line follows";
  EXPECT_EQ(box.buttons, "OK");
  EXPECT_LE(std::abs(box.offCentreX), 2);
  EXPECT_LE(std::abs(box.offCentreY), 2);
  Shot("box", "loader-port-box.bmp");
  EXPECT_EQ(Call("answer enter"), "ok");
  EXPECT_EQ(Call("alive 2000").substr(0, 3), "yes");

  for (int i = 1; i <= 8; ++i) EXPECT_FALSE(Checked("COM" + std::to_string(i))) << i;
  for (const std::string& button : CommandButtons) EXPECT_FALSE(Control(button).enabled) << button;
  // No port: Enter in Edit4 fails at once and COM2's device hears nothing.
  SetText("Edit4", "PING");
  ASSERT_EQ(Call("char Edit4 13"), "ok");
  EXPECT_EQ(Control("Edit3").text, "No reply, Timeout");
  EXPECT_TRUE(com2.Received().empty());
}

TEST_F(WineWindowTest, FailedPickCanBeRetriedOnceTheDeviceIsThere) {
  Start();
  ASSERT_EQ(Call("post COM7"), "ok");
  ASSERT_TRUE(Box().shown);
  EXPECT_EQ(Call("answer escape"), "ok");
  ASSERT_EQ(Call("post COM7"), "ok");
  ASSERT_TRUE(Box().shown) << "the failed item can be picked again";
  EXPECT_EQ(Call("answer ok"), "ok");

  KelvarnSim& sim = Device(7);
  Attach(7, sim);
  ASSERT_EQ(Call("click COM7"), "ok");
  EXPECT_FALSE(Box(300).shown);
  EXPECT_TRUE(Checked("COM7"));
  EXPECT_TRUE(Control("Button4").enabled);
}

// The keyboard of a Windows dialog, through the loader's own message loop: Tab walks the
// form's order, Space and Enter press the focused button, an arrow moves inside the list.
TEST_F(WineWindowTest, KeyboardWorksAsInADialog) {
  KelvarnSim& com5 = Device(5);
  KelvarnSim& com6 = Device(6);
  Start();
  // Where the focus went; a posted key is handled after any message the driver sends, so
  // wait for the focus to move.
  const auto focusAfter = [&](int key) {
    const std::string before = Call("focus");
    EXPECT_EQ(Call("key " + std::to_string(key)), "ok");
    std::string focus = before;
    for (int i = 0; i < 100 && focus == before; ++i) {
      std::this_thread::sleep_for(20ms);
      focus = Call("focus");
    }
    return focus;
  };
  constexpr int Tab = 0x09;
  constexpr int Enter = 0x0D;
  constexpr int Space = 0x20;
  constexpr int Down = 0x28;

  // The window is activated once it is up, which can come a moment after it is ready.
  std::string focus = Call("focus");
  for (int i = 0; i < 250 && focus == "none"; ++i) {
    std::this_thread::sleep_for(20ms);
    focus = Call("focus");
  }
  EXPECT_EQ(focus, "COM1") << "the first tab stop has the focus at start";
  // A click focuses what it clicks.
  ASSERT_EQ(Call("click COM5"), "ok");
  EXPECT_EQ(Call("focus"), "COM5");
  EXPECT_EQ(focusAfter(Tab), "Button1");
  EXPECT_EQ(Call("key " + std::to_string(Space)), "ok");
  EXPECT_TRUE(com5.WaitForLines(2, 5000ms)) << "Space pressed Ident";
  EXPECT_EQ(focusAfter(Tab), "Edit1");
  EXPECT_EQ(focusAfter(Tab), "Button2");
  EXPECT_EQ(focusAfter(Tab), "Button3");
  EXPECT_EQ(focusAfter(Tab), "Edit2");
  EXPECT_EQ(focusAfter(Tab), "Edit3");
  EXPECT_EQ(focusAfter(Tab), "Button4");
  SetText("Edit4", "PING");
  EXPECT_EQ(Call("key " + std::to_string(Enter)), "ok");
  ASSERT_TRUE(com5.WaitForLines(3, 5000ms)) << "Enter pressed Send Cmd";
  EXPECT_EQ(com5.Lines().back(), "PING");
  EXPECT_EQ(focusAfter(Tab), "Edit4");
  // Enter in the field is the field's, and sends its command.
  SetText("Edit4", "KEY");
  EXPECT_EQ(Call("key " + std::to_string(Enter)), "ok");
  ASSERT_TRUE(com5.WaitForLines(4, 5000ms)) << "Enter in Edit4 sent the command";
  EXPECT_EQ(com5.Lines().back(), "KEY");
  EXPECT_EQ(focusAfter(Tab), "COM5") << "the list's stop is its selected item";

  // Down: the next item, picked, its port opened.
  EXPECT_EQ(focusAfter(Down), "COM6");
  EXPECT_TRUE(Checked("COM6"));
  EXPECT_FALSE(Checked("COM5"));
  EXPECT_FALSE(Box(300).shown);
  SetText("Edit4", "PONG");
  ASSERT_EQ(Call("click Button4"), "ok");
  ASSERT_TRUE(com6.WaitForLines(1, 5000ms));
  EXPECT_EQ(com6.Lines().back(), "PONG");
}
