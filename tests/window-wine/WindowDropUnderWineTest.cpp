// Files dropped on kelvarn-loader.exe under Wine, as from a file manager: an X client of the
// test's own runs the XDND exchange on the window's X display; Wine's X11 driver turns the
// drop into WM_DROPFILES for the window, which takes one file as the path in Edit2.
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/TempFiles.h"
#include "tests/window-wine/WineWindowFixture.h"
#include "tests/window-wine/XdndDrop.h"

using namespace std::chrono_literals;

namespace {

class WineDropTest : public WineWindowTest {
 protected:
  XdndOutcome DropOn(const std::string& control, const std::vector<std::string>& paths) {
    std::istringstream centre(Call("screen " + control));
    int x = 0, y = 0;
    centre >> x >> y;
    EXPECT_FALSE(centre.fail()) << control;
    std::vector<std::string> uris;
    for (const std::string& path : paths) uris.push_back("file://" + path);
    return DropUris(display->Name(), x, y, uris);
  }

  // Edit2 once the window has handled what came (a refused drop changes nothing).
  std::string Edit2After(const std::string& unless) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
      text = Control("Edit2").text;
      if (text != unless) break;
      std::this_thread::sleep_for(100ms);
    }
    return text;
  }

  TempDir files;
};

TEST_F(WineDropTest, OneFileBecomesThePathAndAnythingElseChangesNothing) {
  Start();
  const std::string firmware = files.File("firmware.zip", "PK");
  const std::string other = files.File("other.bin", "x");
  const std::string folder = files.Path("folder");
  std::filesystem::create_directory(folder);
  const std::string before = "C:\\earlier\\firmware.zip";

  const struct {
    const char* name;
    const char* control;
    std::vector<std::string> paths;
    std::string taken;  // Edit2 afterwards; empty: unchanged
  } cases[] = {
      {"one file on Edit2", "Edit2", {firmware}, WindowsPath(firmware)},
      {"one file on a button", "Button3", {firmware}, WindowsPath(firmware)},
      {"two files", "Edit2", {firmware, other}, ""},
      {"a folder", "Edit2", {folder}, ""},
  };
  for (const auto& c : cases) {
    SetText("Edit2", before);
    const XdndOutcome outcome = DropOn(c.control, c.paths);
    ASSERT_TRUE(outcome.targetFound) << c.name << ": " << outcome.failure;
    if (!c.taken.empty()) {
      EXPECT_TRUE(outcome.accepted && outcome.finished) << c.name << ": " << outcome.failure;
      EXPECT_EQ(Edit2After(before), c.taken) << c.name;
    } else {
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(Control("Edit2").text, before) << c.name;
    }
  }
}

}  // namespace
