// kelvarn-loader.exe under Wine started as from a menu: no KELVARN_BOOT_CODE, nothing in the
// user's Credential Manager. Program opens the access-code box, a #32770 dialog of the
// loader's process; the driver types into its masked field with WM_CHAR, clicks its check
// box, reads its hint and answers it. The device on COM1 tells what came; a second start
// shows what was kept.
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/probe/ProbeCommands.h"
#include "tests/store/StoreFixture.h"
#include "testkit/ChildProcess.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/TempFiles.h"
#include "tests/window-wine/WineWindowFixture.h"
#include "ui/win32/ControlIds.h"

using namespace std::chrono_literals;

namespace {

// What the driver's "boxitem" tells of one control of the box.
struct BoxItem {
  std::string kind;
  bool enabled = false, checked = false, masked = false, visible = false;
  std::string text;
};

enum class Close { Ok, Enter, Cancel, Escape };

constexpr int OkButtonId = 1;  // IDOK

struct WineBoxCase {
  const char* name;
  const char* firstTry;  // typed and refused with a hint first; nullptr: none
  const char* typed;
  bool remember;
  Close close;
  const char* status;
  bool sent;
  bool stored;
};

void PrintTo(const WineBoxCase& c, std::ostream* out) { *out << c.name; }

const WineBoxCase Cases[] = {
    {"RememberedAfterAShortTry", "48016", StoredCode, true, Close::Ok, "Programming done", true,
     true},
    {"EnterForThisRun", nullptr, StoredCode, false, Close::Enter, "Programming done", true, false},
    {"Cancel", nullptr, StoredCode, true, Close::Cancel, "Boot loader access code not set", false,
     false},
    {"Escape", "12345x", StoredCode, false, Close::Escape, "Boot loader access code not set", false,
     false},
};

class WineAccessCodeTest : public WineWindowTest,
                           public ::testing::WithParamInterface<WineBoxCase> {
 protected:
  void SetUp() override {
    WineWindowTest::SetUp();
    bootCodeInEnvironment = false;
  }
  void TearDown() override {
    if (driver != nullptr) {
      EXPECT_EQ(Call("storedcode forget"), "ok");
    }
    WineWindowTest::TearDown();
  }

  // The loader with COM1 picked and a firmware file in Edit2.
  void StartAndChooseFile() {
    Start();
    ASSERT_EQ(Call("click COM1"), "ok");
    SetText("Edit2", WindowsPath(files.File("firmware.bin", PatternBytes(3 * FirmwareBlock))));
  }

  BoxItem Item(int id) {
    BoxItem item;
    std::istringstream in(Call("boxitem " + std::to_string(id)));
    int enabled = 0, checked = 0, masked = 0, visible = 0;
    std::string text;
    in >> item.kind >> enabled >> checked >> masked >> visible >> text;
    EXPECT_FALSE(in.fail()) << "boxitem " << id;
    item.enabled = enabled != 0;
    item.checked = checked != 0;
    item.masked = masked != 0;
    item.visible = visible != 0;
    item.text = ProbeHexDecode(text);
    return item;
  }

  // Each character as the keyboard would give it: the code never crosses as a text.
  void Type(const std::string& digits) {
    for (const char c : digits) {
      ASSERT_EQ(Call("boxchar " + std::to_string(AccessCodeFieldId) + " " +
                     std::to_string(static_cast<unsigned char>(c))),
                "ok");
    }
  }

  std::string WaitForStatus(const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = Control("Edit3").text;
      if (shown == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return shown;
  }

  TempDir files;
};

TEST_P(WineAccessCodeTest, AsksAndProgramsWithTheAnswer) {
  const WineBoxCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.bootCode = StoredCode;
  KelvarnSim& sim = Device(1, config);
  StartAndChooseFile();
  ASSERT_EQ(Call("storedcode forget"), "ok");

  ASSERT_EQ(Call("post Button3"), "ok");
  const BoxState box = Box();
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.title, "Kelvarn Firmware Loader");
  EXPECT_NE(box.text.find("access code"), std::string::npos) << box.text;
  EXPECT_EQ(box.buttons, "Remember for this user,OK,Cancel");
  EXPECT_TRUE(Item(AccessCodeFieldId).masked);
  EXPECT_TRUE(Item(RememberBoxId).enabled);  // Wine's Credential Manager answers
  EXPECT_EQ(Item(RememberNoteId).text, "");
  EXPECT_EQ(Item(AccessCodeHintId).text, "");
  Shot("box", "access-code-box.bmp");

  if (c.firstTry != nullptr) {
    Type(c.firstTry);
    ASSERT_EQ(Call("boxclick " + std::to_string(OkButtonId)), "ok");
    // Refused: the box stays, says why, and its field is empty for the next try.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Box(1000).shown);
    EXPECT_NE(Item(AccessCodeHintId).text, "");
  }
  Type(c.typed);
  if (c.remember) {
    ASSERT_EQ(Call("boxclick " + std::to_string(RememberBoxId)), "ok");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Item(RememberBoxId).checked);
  }
  const char* answer[] = {"ok", "enter", "cancel", "escape"};
  ASSERT_EQ(Call(std::string("answer ") + answer[static_cast<int>(c.close)]), "ok");

  EXPECT_EQ(WaitForStatus(c.status), c.status);
  if (c.sent) {
    EXPECT_EQ(sim.Received().rfind(std::string("IV ") + StoredCode + "\r", 0), 0u)
        << sim.Received();
  } else {
    EXPECT_EQ(sim.Received(), "");
  }
  EXPECT_EQ(Call("storedcode status"), c.stored ? "present" : "absent");
  for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
    EXPECT_EQ(Control(name).text.find(StoredCode), std::string::npos) << name;
  }

  // The next start, as from the menu again: a remembered code goes out without a box.
  driver.reset();
  devices[1] = std::make_unique<KelvarnSim>(config);
  KelvarnSim& next = *devices[1];
  StartAndChooseFile();
  ASSERT_EQ(Call("post Button3"), "ok");
  if (c.stored) {
    EXPECT_EQ(WaitForStatus("Programming done"), "Programming done");
    EXPECT_FALSE(Box(500).shown);
    EXPECT_EQ(next.Received().rfind(std::string("IV ") + StoredCode + "\r", 0), 0u);
  } else {
    EXPECT_TRUE(Box().shown);
    EXPECT_EQ(Call("answer cancel"), "ok");
    EXPECT_EQ(WaitForStatus("Boot loader access code not set"), "Boot loader access code not set");
  }
  EXPECT_EQ(FilesHolding(files.path(), StoredCode), std::vector<std::string>());
  if (c.stored) {
    // Kept by Wine's Credential Manager in the prefix's registry, never as the digits.
    driver.reset();
    EXPECT_TRUE(FlushWinePrefix());
    EXPECT_EQ(FilesHolding(WinePrefixPath(), StoredCode), std::vector<std::string>());
    Start();  // for TearDown's forget
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, WineAccessCodeTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
