// Picking a port in RadioGroup1: the open, the failure box, the fall-back to no port, and
// the item that is already open.
#include <QHelpEvent>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "serial/PortFailure.h"
#include "serial/PortList.h"
#include "testkit/ChildProcess.h"
#include "tests/ui/WindowFixture.h"

namespace {

using PortPickTest = WindowFixture;

void ExpectNoPortState(TForm1& form, int checked) {
  EXPECT_EQ(form.SelectedPort(), -1);
  EXPECT_EQ(checked, -1) << "an item still shows as selected";
  for (QPushButton* button : {form.Button1, form.Button2, form.Button3, form.Button4}) {
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  }
  EXPECT_TRUE(form.Edit4->isEnabled());
  for (ComPort port = 1; port <= ComPortCount; ++port) EXPECT_FALSE(ComIsOpen(port));
}

// --- a successful pick ------------------------------------------------------------------

class GoodPickTest : public WindowFixture, public ::testing::WithParamInterface<ComPort> {};

TEST_P(GoodPickTest, OpensThePortAndEnablesTheButtons) {
  const ComPort port = GetParam();
  AttachDevice(port);

  PickPort(port - 1);

  EXPECT_TRUE(boxes.empty()) << "a box was shown: " << boxes.front().text.toStdString();
  EXPECT_EQ(form->SelectedPort(), port - 1);
  EXPECT_EQ(CheckedIndex(), port - 1);
  EXPECT_TRUE(ComIsOpen(port));
  for (QPushButton* button : CommandButtons()) {
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  }
  for (ComPort other = 1; other <= ComPortCount; ++other) {
    if (other != port) {
      EXPECT_FALSE(ComIsOpen(other)) << "COM" << int(other);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, GoodPickTest, ::testing::Values(1, 5, 8),
                         [](const auto& row) { return "COM" + std::to_string(row.param); });

TEST_F(PortPickTest, PickingAnotherPortClosesTheFirst) {
  OpenPort(2);
  OpenPort(6);
  EXPECT_FALSE(ComIsOpen(2));
  EXPECT_TRUE(ComIsOpen(6));
  EXPECT_EQ(CheckedIndex(), 5);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PortPickTest, ThePortThatIsOpenIsNotOpenedAgain) {
  KelvarnSim& sim = OpenPort(3);
  const ComHandle handle = PortHandles[3].Handle();
  // A reopen discards what the device has sent meanwhile; an untouched port still has it.
  sim.Send("Z");
  QTest::qWait(50);

  PickPort(2);

  EXPECT_EQ(PortHandles[3].Handle(), handle);
  std::uint8_t byte = 0;
  ASSERT_TRUE(ComReadByte(3, byte)) << "the port was reopened";
  EXPECT_EQ(byte, 'Z');
  EXPECT_EQ(form->SelectedPort(), 2);
  EXPECT_EQ(CheckedIndex(), 2);
  EXPECT_TRUE(boxes.empty());
}

// --- a failed pick ---------------------------------------------------------------------

struct FailCase {
  const char* name;
  ComPort port;
  enum { Missing, RegularFile } device;
  BoxAnswer answer;
};

// Test names and failure messages show the case by its name.
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

class FailedPickTest : public WindowFixture, public ::testing::WithParamInterface<FailCase> {
 protected:
  void MakeUnusable(const FailCase& c) {
    if (c.device == FailCase::Missing) {
      MakeMissing(c.port);
    } else {
      const std::string variable = "KELVARN_COM" + std::to_string(c.port);
      ::setenv(variable.c_str(), files.File("not-a-tty", "plain file").c_str(), 1);
    }
  }
  void TearDown() override {
    ::unsetenv(("KELVARN_COM" + std::to_string(GetParam().port)).c_str());
    WindowFixture::TearDown();
  }
};

TEST_P(FailedPickTest, ShowsTheErrorBoxAndFallsBackToNoPort) {
  const FailCase& c = GetParam();
  MakeUnusable(c);
  boxAnswer = c.answer;

  PickPort(c.port - 1);

  ASSERT_EQ(boxes.size(), 1u);
  const SeenBox& box = boxes.front();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title.toStdString(), "Error");
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_TRUE(box.okIsDefault);
  EXPECT_TRUE(box.okIsEscape);
  EXPECT_TRUE(box.modal);
  EXPECT_TRUE(box.centredOnScreen);
  EXPECT_TRUE(box.closedByAnswer);
  const QStringList lines = box.text.split('\n');
  ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "COM" + std::to_string(c.port) + " is not available");
  // The second line says why, in the serial module's words for this very failure, and for a
  // missing device how to give this entry another.
  EXPECT_EQ(lines[1].toStdString().rfind(ComErrorText(ComLastError(c.port)), 0), 0U)
      << lines[1].toStdString();
  if (c.device == FailCase::Missing) {
    const std::string variable = "KELVARN_COM" + std::to_string(c.port);
    const bool anyPresent = !ListPorts().empty();
    EXPECT_EQ(lines[1].contains(QString::fromStdString(variable + "=")), anyPresent)
        << lines[1].toStdString();
  }

  ExpectNoPortState(*form, CheckedIndex());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPickTest,
    ::testing::Values(FailCase{"MissingCOM7Enter", 7, FailCase::Missing, BoxAnswer::Enter},
                      FailCase{"MissingCOM1Escape", 1, FailCase::Missing, BoxAnswer::Escape},
                      FailCase{"MissingCOM8ClickOk", 8, FailCase::Missing, BoxAnswer::ClickOk},
                      FailCase{"NotATtyCOM4", 4, FailCase::RegularFile, BoxAnswer::Enter}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PortPickTest, FailedPickClosesThePortOpenBefore) {
  OpenPort(2);
  MakeMissing(3);

  PickPort(2);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes.front().text.startsWith("COM3 is not available\n"));
  EXPECT_FALSE(ComIsOpen(2));
  ExpectNoPortState(*form, CheckedIndex());
}

// Another program holds the device the way the loader does (flock): the box names it.
TEST_F(PortPickTest, BusyPortNamesItsHolder) {
  AttachDevice(5);
  const std::string device = ComDeviceName(5);
  const int holder = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  PickPort(4);
  ::close(holder);

  ASSERT_EQ(boxes.size(), 1u);
  const QStringList lines = boxes.front().text.split('\n');
  ASSERT_EQ(lines.size(), 2) << boxes.front().text.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "COM5 is not available");
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_TRUE(lines[1].endsWith(QString::fromStdString("; held by " + name + " (process " +
                                                       std::to_string(::getpid()) + ")")))
      << lines[1].toStdString();
  ExpectNoPortState(*form, CheckedIndex());
}

// Another process holds the device's lock (flock(1), its command without the descriptor):
// the box gives the reason, then the holder by name and pid with what to do about it.
TEST_F(PortPickTest, BusyPortNamesAnotherProcessAndTheFix) {
  AttachDevice(5);
  const std::string device = ComDeviceName(5);
  LaunchPlan plan;
  plan.argv = {"flock", "-o", device, "sleep", "60"};
  ChildProcess holder(plan);
  const auto locked = [&] {
    const std::optional<PortHolder> found = LockHolder(device);
    return found && found->pid == holder.Pid();
  };
  for (int i = 0; i < 1000 && !locked(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(locked()) << "flock did not take the lock";

  PickPort(4);

  ASSERT_EQ(boxes.size(), 1u);
  const QStringList lines = boxes.front().text.split('\n');
  ASSERT_EQ(lines.size(), 4) << boxes.front().text.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "COM5 is not available");
  EXPECT_EQ(lines[1].toStdString().rfind(device + " is in use by another program; ", 0), 0U)
      << lines[1].toStdString();
  EXPECT_FALSE(lines[1].contains("held by")) << "the holder is told twice";
  const std::string pid = std::to_string(holder.Pid());
  EXPECT_EQ(lines[2].toStdString(), device + " is open in flock (process " + pid + ")");
  EXPECT_EQ(lines[3].toStdString(), "fix: close it there, or end that program (kill " + pid + ")");
  ExpectNoPortState(*form, CheckedIndex());
}

TEST_F(PortPickTest, FailedItemOpensOnceItsDeviceExists) {
  MakeMissing(4);
  PickPort(3);
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(form->SelectedPort(), -1);

  AttachDevice(4);
  PickPort(3);

  EXPECT_EQ(boxes.size(), 1u) << "a second box: " << boxes.back().text.toStdString();
  EXPECT_EQ(form->SelectedPort(), 3);
  EXPECT_EQ(CheckedIndex(), 3);
  EXPECT_TRUE(ComIsOpen(4));
  for (QPushButton* button : CommandButtons()) EXPECT_TRUE(button->isEnabled());
}

TEST_F(PortPickTest, FailedItemPickedAgainFailsAgain) {
  MakeMissing(6);
  PickPort(5);
  PickPort(5);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, boxes[1].text);
  ExpectNoPortState(*form, CheckedIndex());
}

TEST_F(PortPickTest, BoxIsShownWhileTheItemStillShowsPicked) {
  // The selection is cleared when the user has closed the box, not before.
  MakeMissing(2);
  int checkedDuringBox = -2;
  SetModalHook([&](QDialog& dialog) {
    checkedDuringBox = CheckedIndex();
    dialog.reject();
  });
  PickPort(1);
  EXPECT_EQ(checkedDuringBox, 1);
  EXPECT_EQ(CheckedIndex(), -1);
}

TEST_F(PortPickTest, ArrowKeysPickTheNextItem) {
  OpenPort(1);
  AttachDevice(2);
  // Arrow keys move within the list only when it has the focus of the active window.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Item(0)->setFocus();
  QTest::keyClick(Item(0), Qt::Key_Down);
  EXPECT_EQ(form->SelectedPort(), 1);
  EXPECT_TRUE(ComIsOpen(2));
  EXPECT_FALSE(ComIsOpen(1));
}

// --- tooltips ---------------------------------------------------------------------------

TEST_F(PortPickTest, ItemTooltipNamesTheDeviceAsItIsNow) {
  const std::string path = files.Path("my-adapter");
  ::setenv("KELVARN_COM3", path.c_str(), 1);
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), Item(2)->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Item(2), &help);
  ::unsetenv("KELVARN_COM3");
  EXPECT_EQ(Item(2)->toolTip().toStdString(), path);
  EXPECT_EQ(Item(0)->toolTip().toStdString().rfind(ComDeviceName(1), 0), 0U);
}

}  // namespace
