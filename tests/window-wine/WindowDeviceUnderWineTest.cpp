// The device operations through kelvarn-loader.exe's window under Wine, each checked at the
// device: Ident, free commands by Enter and by Send Cmd, Program with its bar, the file
// error box, and closing the window while the device keeps it waiting.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/probe/ProbeCommands.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/TempFiles.h"
#include "tests/support/UnreadableFile.h"
#include "tests/window-wine/WineWindowFixture.h"

using namespace std::chrono_literals;

namespace {

// A device on COM1, picked in the list.
class WineWindowDeviceTest : public WineWindowTest {
 protected:
  KelvarnSim& OpenCom1(SimConfig config = QuickDevice()) {
    KelvarnSim& sim = Device(1, std::move(config));
    Start();
    EXPECT_EQ(Call("click COM1"), "ok");
    EXPECT_TRUE(Control("Button1").enabled);
    return sim;
  }

  TempDir files;
};

// The driver's "filedialog" line: title, filter names, the chosen filter's index, the name.
std::vector<std::string> FileDialogSeen(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> seen;
  for (std::string word; in >> word;) {
    seen.push_back(seen.size() == 2 ? word : ProbeHexDecode(word));
  }
  return seen;
}

}  // namespace

TEST_F(WineWindowDeviceTest, IdentShowsIdentityAndVersion) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  KelvarnSim& sim = OpenCom1(config);
  ASSERT_EQ(Call("click Button1"), "ok");
  const std::string shown = Control("Edit1").text;
  EXPECT_NE(shown.find("UNIT"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2.10"), std::string::npos) << shown;
  EXPECT_LT(shown.find("UNIT"), shown.find("2.10"));
  EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"ID", "IV"}));
}

TEST_F(WineWindowDeviceTest, FreeCommandByEnterAndBySendCmd) {
  SimConfig config = QuickDevice();
  config.otherReply = "DONE";
  KelvarnSim& sim = OpenCom1(config);

  SetText("Edit4", "LED ON");
  ASSERT_EQ(Call("char Edit4 13"), "ok");
  EXPECT_EQ(Control("Edit3").text, "DONE");
  ASSERT_TRUE(sim.WaitForLines(1, 2000ms));
  EXPECT_EQ(sim.Lines().back(), "LED ON");

  SetText("Edit4", "LED OFF");
  ASSERT_EQ(Call("click Button4"), "ok");
  EXPECT_EQ(Control("Edit3").text, "DONE");
  ASSERT_TRUE(sim.WaitForLines(2, 2000ms));
  EXPECT_EQ(sim.Lines().back(), "LED OFF");
  // Other characters are the field's: typed in, sent nowhere.
  SetText("Edit4", "");
  ASSERT_EQ(Call("char Edit4 65"), "ok");
  EXPECT_EQ(Control("Edit4").text, "A");
  EXPECT_EQ(sim.Lines().size(), 2u);
}

TEST_F(WineWindowDeviceTest, ProgramSendsTheFileWithTheBarAndEndsAtZero) {
  KelvarnSim& sim = OpenCom1();
  const std::string image = PatternBytes(33'000);
  SetText("Edit2", WindowsPath(files.File("fw.zip", image)));

  ASSERT_EQ(Call("click Button3"), "ok");
  EXPECT_EQ(Control("Edit3").text, "Programming done");
  const BarState bar = Bar();
  EXPECT_EQ(bar.low, 0);
  EXPECT_EQ(bar.high, 33'000 / 128 + 1);
  EXPECT_EQ(bar.position, 0);
  EXPECT_TRUE(sim.TransferDone());
  std::string filled = image;
  filled.append(258 * 128 - 33'000, '\xFF');
  EXPECT_EQ(sim.Image(), filled);
  EXPECT_FALSE(Box(0).shown);
  EXPECT_TRUE(Control("Button3").enabled) << "the controls are free again";
  EXPECT_TRUE(Control("COM1").enabled);
}

// No messages are pumped during the transfer: the bar must be painted all the same.
TEST_F(WineWindowDeviceTest, BarIsPartlyDrawnHalfwayThroughAPacedTransfer) {
  SimConfig config = QuickDevice();
  config.paced = true;  // 258 blocks at the line's rate: about 3 s
  KelvarnSim& sim = OpenCom1(config);
  SetText("Edit2", WindowsPath(files.File("fw.bin", PatternBytes(33'000))));
  const auto fill = [&] {
    std::istringstream in(Call("barfill ProgressBar1"));
    double filled = -1, width = 0;
    in >> filled >> width;
    EXPECT_GT(width, 0);
    return width > 0 ? filled / width : -1.0;
  };
  EXPECT_LT(fill(), 0.02);

  ASSERT_EQ(Call("post Button3"), "ok");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sim.Frames().size() < 150 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(sim.Frames().size(), 150u);
  const double halfway = fill();
  EXPECT_GT(halfway, 0.3) << "the bar was not drawn during the transfer";
  EXPECT_LT(halfway, 0.8);

  while (!sim.TransferDone() && std::chrono::steady_clock::now() < deadline + 30s) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Control("Edit3").text, "Programming done");
  EXPECT_EQ(Bar().position, 0);
}

// The blocks go out with the event loop standing, for far longer than the 5 s after which
// the system takes a window that fetches no messages for hung: it must not, and a click made
// meanwhile must not start another Program once they are through.
TEST_F(WineWindowDeviceTest, NotHungThroughALongTransferAndDeafToAClickMadeDuringIt) {
  SimConfig config = QuickDevice();
  config.latencyTimer = 100ms;  // each answer held to the next tick: 100 blocks take 10 s
  KelvarnSim& sim = OpenCom1(config);
  SetText("Edit2", WindowsPath(files.File("fw.bin", PatternBytes(100 * 128))));

  ASSERT_EQ(Call("post Button3"), "ok");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const auto framesBeyond = [&](std::size_t count) {
    while (sim.Frames().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return sim.Frames().size() >= count;
  };
  // Six seconds into the blocks, and looked at until some 1.5 s before their end.
  ASSERT_TRUE(framesBeyond(60));
  const std::size_t linesBefore = sim.Lines().size();
  ASSERT_EQ(Call("mouseclick Button3"), "ok");
  int looks = 0;
  while (sim.Frames().size() < 85 && !sim.EotReceived()) {
    EXPECT_EQ(Call("hung"), "0") << "at frame " << sim.Frames().size();
    const std::string alive = Call("alive 2000");
    EXPECT_EQ(alive.substr(0, 3), "yes") << alive;
    ++looks;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GE(looks, 2);

  ASSERT_TRUE(framesBeyond(100));
  while (!sim.TransferDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Control("Edit3").text, "Programming done");
  EXPECT_EQ(Bar().position, 0);
  // Time for a click left in the queue to have acted.
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(sim.Lines().size(), linesBefore) << "the click started another Program";
  EXPECT_EQ(Control("Edit3").text, "Programming done");
}

// A failed Program leaves the bar at the last block the device acknowledged, though the
// control learns positions only while a frame is on the line, at most every 100 ms.
struct FailedEndCase {
  const char* name;
  std::size_t fileBytes;
  std::optional<int> nakAtBlock;  // the device refuses this frame (0 = first)
  std::uint8_t eotAnswer;
  int barHigh;
  int barPosition;
  std::size_t frames;
};

class WineWindowFailedEnd : public WineWindowDeviceTest,
                            public testing::WithParamInterface<FailedEndCase> {};

TEST_P(WineWindowFailedEnd, BarStaysAtTheLastBlockAcknowledged) {
  const FailedEndCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.faultAtBlock = c.nakAtBlock;
  config.eotAnswer = c.eotAnswer;
  KelvarnSim& sim = OpenCom1(config);
  SetText("Edit2", WindowsPath(files.File("fw.bin", PatternBytes(c.fileBytes))));

  ASSERT_EQ(Call("click Button3"), "ok");
  EXPECT_EQ(Control("Edit3").text, "Programming failed");
  const BarState bar = Bar();
  EXPECT_EQ(bar.high, c.barHigh);
  EXPECT_EQ(bar.position, c.barPosition);
  EXPECT_EQ(sim.Frames().size(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WineWindowFailedEnd,
    testing::Values(FailedEndCase{"NakToTheEot", 33'000, std::nullopt, 0x15, 258, 258, 258},
                    FailedEndCase{"NakToTheSixthBlock", 20 * 128, 5, 0x06, 21, 5, 6}),
    [](const auto& row) { return std::string(row.param.name); });

// The file is opened before the boot loader is started: one that cannot be read shows the
// file error box before the device hears anything.
TEST_F(WineWindowDeviceTest, UnreadableFileShowsTheFileErrorBoxBeforeAnythingIsSent) {
  const std::optional<std::string> path = UnreadableFile(files);
  if (!path) GTEST_SKIP() << NoUnreadableFile;
  KelvarnSim& sim = OpenCom1();
  SetText("Edit2", WindowsPath(*path));

  ASSERT_EQ(Call("post Button3"), "ok");

  const BoxState box = Box(10'000);
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.title, "Kelvarn Firmware Loader");
  EXPECT_EQ(box.text, "File access denied.");
  EXPECT_EQ(box.buttons, "OK");
  EXPECT_EQ(Call("answer ok"), "ok");
  EXPECT_EQ(Control("Edit3").text, "");
  EXPECT_EQ(sim.Received(), "");
  EXPECT_TRUE(Control("Button3").enabled);
}

// A path longer than MAX_PATH, typed or dropped into the field, is programmed.
TEST_F(WineWindowDeviceTest, FileBeyondMaxPathIsProgrammed) {
  KelvarnSim& sim = OpenCom1();
  std::filesystem::path folder = files.path();
  for (const char letter : {'a', 'b', 'c'}) folder /= std::string(90, letter);
  std::filesystem::create_directories(folder);
  const std::string bytes = PatternBytes(300);
  const std::string path = WindowsPath(files.File((folder / "fw.bin").string(), bytes));
  ASSERT_GT(path.size(), 260u);
  SetText("Edit2", path);

  ASSERT_EQ(Call("click Button3"), "ok");

  EXPECT_EQ(Control("Edit3").text, "Programming done");
  EXPECT_EQ(sim.Image(), FilledImage(bytes));
}

// A file another program holds without sharing fails at the open, before the erase.
TEST_F(WineWindowDeviceTest, FileHeldWithoutSharingShowsTheFileErrorBoxBeforeAnythingIsSent) {
  KelvarnSim& sim = OpenCom1();
  const std::string path = WindowsPath(files.File("fw.bin", PatternBytes(1000)));
  ASSERT_EQ(Call("holdfile " + ProbeHexEncode(path)), "ok");
  SetText("Edit2", path);

  ASSERT_EQ(Call("post Button3"), "ok");

  const BoxState box = Box(10'000);
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.text, "I/O error 32.");
  EXPECT_EQ(Call("answer ok"), "ok");
  EXPECT_EQ(Control("Edit3").text, "");
  EXPECT_EQ(sim.Received(), "");
}

// What the name comes to name during the erase does not matter: the file opened is sent.
TEST_F(WineWindowDeviceTest, FileReplacedDuringTheEraseIsSentAsOpened) {
  SimConfig config = QuickDevice();
  config.delays[SimCommand::Erase] = 1500ms;
  KelvarnSim& sim = OpenCom1(config);
  const std::string bytes = PatternBytes(1000);
  const std::string path = files.File("fw.bin", bytes);
  SetText("Edit2", WindowsPath(path));

  ASSERT_EQ(Call("post Button3"), "ok");
  ASSERT_TRUE(sim.WaitForLines(2, 10'000ms));
  ASSERT_EQ(sim.Lines().back(), "$E");
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!sim.TransferDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(sim.TransferDone());
  std::string filled = bytes;
  filled.append(8 * 128 - bytes.size(), '\xFF');
  EXPECT_EQ(sim.Image(), filled);
  EXPECT_FALSE(Box(0).shown);
}

TEST_F(WineWindowDeviceTest, CloseDuringTheEraseWaitEndsTheProcessAndSendsNothingMore) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  KelvarnSim& sim = OpenCom1(config);
  SetText("Edit2", WindowsPath(files.File("fw.bin", PatternBytes(1000))));

  ASSERT_EQ(Call("post Button3"), "ok");
  ASSERT_TRUE(sim.WaitForLines(2, 10'000ms));
  ASSERT_EQ(sim.Lines().back(), "$E");
  // Waiting, and answering messages all the same.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Call("alive 1000").substr(0, 3), "yes");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(Control("Edit3").text, "Erasing - wait");
  // Nothing that could start another operation or change the port meanwhile.
  for (const char* locked :
       {"Button1", "Button2", "Button3", "Button4", "Edit2", "Edit4", "COM1", "COM2"}) {
    EXPECT_FALSE(Control(locked).enabled) << locked;
  }
  const std::string before = sim.Received();

  ASSERT_EQ(Call("close"), "ok");
  const std::string exited = Call("exit 1000");
  EXPECT_EQ(exited.substr(0, 6), "exited") << exited;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim.Received(), before);
}

// The line's bytes are Latin-1 characters in the window, both ways.
TEST_F(WineWindowDeviceTest, ReplyAndCommandBytesAreLatin1Characters) {
  SimConfig config = QuickDevice();
  config.otherReply =
      "caf\xE9 \xB0"
      "C";
  KelvarnSim& sim = OpenCom1(config);
  SetText("Edit4", "T\xC3\xA9");  // "Té" as the window's text
  ASSERT_EQ(Call("click Button4"), "ok");
  EXPECT_EQ(Control("Edit3").text,
            "caf\xC3\xA9 \xC2\xB0"
            "C");
  ASSERT_TRUE(sim.WaitForLines(1, 2000ms));
  EXPECT_EQ(sim.Lines().back(), "T\xE9");
}

// OpenDialog1: the filters, the first one and an empty name the first time; any name taken,
// its full path in Edit2; the next time that path again; a cancel changes nothing.
TEST_F(WineWindowDeviceTest, FileDialogRemembersTheConfirmedChoiceAndCancelChangesNothing) {
  OpenCom1();
  ASSERT_EQ(Call("post Button2"), "ok");
  std::string line = Call("filedialog 10000");
  ASSERT_NE(line, "none");
  std::vector<std::string> seen = FileDialogSeen(line);
  ASSERT_GE(seen.size(), 3u) << line;
  EXPECT_EQ(seen[1], "Zip files [*.zip]|All files [*.*]");
  EXPECT_EQ(seen[2], "0") << "the first filter";
  EXPECT_TRUE(seen.size() < 4 || seen[3].empty()) << "the name box is empty";

  // A name that does not exist is taken: Program checks it, not the dialog.
  const std::string chosen = WindowsPath(files.Path("new-firmware.zip"));
  ASSERT_EQ(Call("filename " + ProbeHexEncode(chosen)), "ok");
  ASSERT_EQ(Call("answer ok"), "ok");
  EXPECT_EQ(Control("Edit2").text, chosen);

  ASSERT_EQ(Call("post Button2"), "ok");
  line = Call("filedialog 10000");
  ASSERT_NE(line, "none");
  seen = FileDialogSeen(line);
  ASSERT_EQ(seen.size(), 4u) << line;
  EXPECT_NE(seen[3].find("new-firmware.zip"), std::string::npos) << seen[3];
  ASSERT_EQ(Call("answer cancel"), "ok");
  EXPECT_EQ(Control("Edit2").text, chosen);
}
