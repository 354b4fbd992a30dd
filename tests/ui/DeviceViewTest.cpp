// The window's side of the device operations: the buttons and Enter reach them, the
// fields carry UTF-8, Timer1, the progress bar, the control lock, a close during an
// operation, and the error box for a failed file.
#include <filesystem>

#include "tests/support/UnreadableFile.h"
#include "tests/ui/WindowFixture.h"

namespace {

const std::string NoReply = "No reply, Timeout";

using DeviceViewTest = WindowFixture;

// --- buttons and Enter reach the operations ----------------------------------------------

struct WiringCase {
  const char* name;
  bool portOpen;
  QString typed;        // into Edit4 first
  const char* trigger;  // "Ident", "SendCmd", "Program", "Return", "Enter"
  std::vector<std::string> linesSent;
  std::string edit1;
  std::string edit3;
  std::string edit4;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WiringCase& c, std::ostream* out) { *out << c.name; }

class WiringTest : public WindowFixture, public ::testing::WithParamInterface<WiringCase> {};

TEST_P(WiringTest, ReachesTheDeviceOnce) {
  const WiringCase& c = GetParam();
  KelvarnSim* sim = c.portOpen ? &OpenPort(2) : nullptr;
  const std::string trigger = c.trigger;
  if (trigger == "Return" || trigger == "Enter") {
    TypeCommand(c.typed, trigger == "Return" ? Qt::Key_Return : Qt::Key_Enter);
  } else {
    form->Edit4->setText(c.typed);
    Click(trigger == "Ident"     ? form->Button1
          : trigger == "SendCmd" ? form->Button4
                                 : form->Button3);
  }

  if (sim != nullptr) {
    // A second send would show within this time; none may come.
    EXPECT_FALSE(sim->WaitForLines(c.linesSent.size() + 1, std::chrono::milliseconds(300)));
    EXPECT_EQ(sim->Lines(), c.linesSent);
  }
  EXPECT_EQ(FieldText(Field::Edit1), c.edit1);
  EXPECT_EQ(FieldText(Field::Edit3), c.edit3);
  EXPECT_EQ(FieldText(Field::Edit4), c.edit4);
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WiringTest,
    ::testing::Values(
        WiringCase{"Ident", true, "", "Ident", {"ID", "IV"}, "KELVARN KFL-200, 1.02", "OK", ""},
        WiringCase{"SendCmd", true, "hello", "SendCmd", {"hello"}, "", "hello", ""},
        WiringCase{"EnterSendsOnce", true, "hello", "Return", {"hello"}, "", "hello", ""},
        WiringCase{
            "KeypadEnterSendsOnce", true, "hi there", "Enter", {"hi there"}, "", "hi there", ""},
        WiringCase{"EnterInEmptyFieldSendsNothing", true, "", "Return", {}, "", "", ""},
        WiringCase{"SendCmdWithEmptyFieldSendsNothing", true, "", "SendCmd", {}, "", "", ""},
        WiringCase{"ProgramWithoutFile", true, "", "Program", {}, "", "No file selected", ""},
        WiringCase{"EnterWithoutPort", false, "ID", "Return", {}, "", NoReply, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceViewTest, TypingWithoutEnterSendsNothing) {
  KelvarnSim& sim = OpenPort(1);
  form->Edit4->setFocus();
  QTest::keyClicks(form->Edit4, "IV 123");
  EXPECT_FALSE(sim.WaitForLines(1, std::chrono::milliseconds(300)));
  EXPECT_EQ(FieldText(Field::Edit4), "IV 123");
}

// --- fields -----------------------------------------------------------------------------

TEST_F(DeviceViewTest, FieldsCarryUtf8BothWays) {
  const std::string text = "Ger\xC3\xA4t \xC2\xB5 \xE2\x82\xAC";
  for (const Field field : {Field::Edit1, Field::Edit2, Field::Edit3, Field::Edit4}) {
    form->SetText(field, text);
    EXPECT_EQ(FieldText(field), text);
  }
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf8(text.c_str()));
  form->Edit4->clear();
  // QTest types ASCII only; a key event carrying the text stands for any other key.
  QTest::sendKeyEvent(QTest::Click, form->Edit4, Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"),
                      Qt::NoModifier);
  EXPECT_EQ(FieldText(Field::Edit4), "\xC3\xA9");
}

// --- progress bar -----------------------------------------------------------------------

struct ProgressCase {
  const char* name;
  std::vector<std::pair<char, int>> steps;  // 'm': SetProgressMaximum, 'p': SetProgressPosition
  int maximum;
  int position;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class ProgressTest : public WindowFixture, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, FollowsTheOperations) {
  for (const auto& [kind, value] : GetParam().steps) {
    if (kind == 'm')
      form->SetProgressMaximum(value);
    else
      form->SetProgressPosition(value);
  }
  EXPECT_EQ(form->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form->ProgressBar1->maximum(), GetParam().maximum);
  EXPECT_EQ(form->ProgressBar1->value(), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    ::testing::Values(
        ProgressCase{"TransferOf300Bytes", {{'m', 3}, {'p', 1}, {'p', 2}, {'p', 3}}, 3, 3},
        ProgressCase{"DoneResetsToZero", {{'m', 3}, {'p', 3}, {'p', 0}}, 3, 0},
        // A failed run's position stays when the next run sets a smaller maximum: cut to it.
        ProgressCase{"NewMaximumKeepsThePositionCut", {{'p', 40}, {'m', 3}}, 3, 3},
        ProgressCase{"NewMaximumKeepsASmallerPosition", {{'m', 10}, {'p', 2}, {'m', 5}}, 5, 2},
        ProgressCase{"PositionBeyondTheMaximumIsCut", {{'m', 2}, {'p', 7}}, 2, 2},
        ProgressCase{"NegativePositionIsCut", {{'p', -4}}, 100, 0},
        ProgressCase{"EmptyFileMaximumOne", {{'m', 1}}, 1, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Timer1 and the event pass -------------------------------------------------------------

TEST_F(DeviceViewTest, Timer1SetsTimedOutEveryInterval) {
  form->StartTimer1(20);
  EXPECT_FALSE(form->TimedOut);
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->Timer1->interval(), 20);
  EXPECT_FALSE(form->Timer1->isSingleShot());
  // Cleared by hand, set again by the next tick, and again.
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_TRUE(WaitFor([&] { return form->TimedOut; })) << "tick " << tick;
    form->TimedOut = false;
  }
}

TEST_F(DeviceViewTest, Timer1RestartsWithTheNewInterval) {
  form->StartTimer1(20);
  form->StartTimer1(3'600'000);
  QTest::qWait(200);
  EXPECT_FALSE(form->TimedOut);
  EXPECT_EQ(form->Timer1->interval(), 3'600'000);
  EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(DeviceViewTest, StartingTimer1ClearsTimedOut) {
  form->TimedOut = true;
  form->StartTimer1(3'600'000);
  EXPECT_FALSE(form->TimedOut);
}

TEST_F(DeviceViewTest, ProcessMessagesHandlesPendingEvents) {
  bool handled = false;
  QTimer::singleShot(0, form.get(), [&] { handled = true; });
  form->ProcessMessages();
  EXPECT_TRUE(handled);
}

// --- control lock -----------------------------------------------------------------------

struct LockCase {
  const char* name;
  bool portOpen;
  std::vector<bool> calls;  // LockControls arguments, in order
  bool buttons;             // the four buttons enabled afterwards
  bool others;              // RadioGroup1, Edit2, Edit4 enabled afterwards
};

// Test names and failure messages show the case by its name.
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class LockTest : public WindowFixture, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, LocksAndRestoresAsThePortStateSays) {
  const LockCase& c = GetParam();
  if (c.portOpen) OpenPort(3);
  for (const bool locked : c.calls) form->LockControls(locked);
  for (QPushButton* button : CommandButtons()) {
    EXPECT_EQ(button->isEnabled(), c.buttons) << button->objectName().toStdString();
  }
  EXPECT_EQ(form->RadioGroup1->isEnabled(), c.others);
  EXPECT_EQ(form->Edit2->isEnabled(), c.others);
  EXPECT_EQ(form->Edit4->isEnabled(), c.others);
  // The read-only fields stay readable and selectable throughout.
  EXPECT_TRUE(form->Edit1->isEnabled());
  EXPECT_TRUE(form->Edit3->isEnabled());
  EXPECT_EQ(form->SelectedPort(), c.portOpen ? 2 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockTest,
    ::testing::Values(LockCase{"LockedWithPort", true, {true}, false, false},
                      LockCase{"LockedWithoutPort", false, {true}, false, false},
                      LockCase{"FreedWithPort", true, {true, false}, true, true},
                      LockCase{"FreedWithoutPort", false, {true, false}, false, true},
                      LockCase{"FreedTwice", true, {true, false, false}, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

// --- a whole programming run through the window --------------------------------------------

TEST_F(DeviceViewTest, ProgramLocksTheControlsWhileItRuns) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Erase] = std::chrono::milliseconds(300);
  KelvarnSim& sim = OpenPort(1, config);
  const std::string image = PatternBytes(300);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", image)));
  std::vector<bool> enabledDuring;
  DuringNextEventPass([&] {
    for (QWidget* control :
         std::initializer_list<QWidget*>{form->Button1, form->Button2, form->Button3, form->Button4,
                                         form->RadioGroup1, form->Edit2, form->Edit4}) {
      enabledDuring.push_back(control->isEnabled());
    }
  });

  Click(form->Button3);

  EXPECT_EQ(enabledDuring, std::vector<bool>(7, false));
  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_EQ(form->ProgressBar1->maximum(), 3);
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_TRUE(sim.TransferDone());
  std::string filled = image;
  filled.append(84, '\xFF');
  EXPECT_EQ(sim.Image(), filled);
  for (QPushButton* button : CommandButtons()) EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(form->RadioGroup1->isEnabled());
  EXPECT_TRUE(boxes.empty());
}

// The file is opened before the boot loader is started: one that cannot be read shows the
// standard error box before the device hears anything.
TEST_F(DeviceViewTest, UnreadableFileShowsTheStandardErrorBoxBeforeAnythingIsSent) {
  const std::optional<std::string> path = UnreadableFile(files);
  if (!path) GTEST_SKIP() << NoUnreadableFile;
  KelvarnSim& sim = OpenPort(1);
  form->Edit2->setText(QString::fromStdString(*path));

  Click(form->Button3);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].title.toStdString(), "Kelvarn Firmware Loader");
  EXPECT_EQ(boxes[0].text.toStdString(), "File access denied.");
  EXPECT_EQ(boxes[0].buttons, QStringList{"OK"});
  EXPECT_TRUE(boxes[0].closedByAnswer);
  EXPECT_EQ(FieldText(Field::Edit3), "");
  EXPECT_EQ(sim.Received(), "");
  // The operation is over: the controls are free again.
  for (QPushButton* button : CommandButtons()) EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(form->Edit2->isEnabled());
}

// A file that fails to be read during the transfer shows the same box, after "Programming...".
TEST_F(DeviceViewTest, FileThatShrinksShowsTheStandardErrorBox) {
  KelvarnSim& sim = OpenPort(1);
  const std::string path = files.File("fw.bin", PatternBytes(20'000));
  form->Edit2->setText(QString::fromStdString(path));
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [&](int value) {
    if (value == 2) std::filesystem::resize_file(path, 1'000);
  });

  Click(form->Button3);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(), "Read beyond end of file.");
  EXPECT_EQ(FieldText(Field::Edit3), "Programming...");
  EXPECT_FALSE(sim.EotReceived());
  for (QPushButton* button : CommandButtons()) EXPECT_TRUE(button->isEnabled());
}

// --- closing the window -------------------------------------------------------------------

TEST_F(DeviceViewTest, CloseWhileIdleHidesTheWindowAndSetsClosing) {
  EXPECT_FALSE(form->Closing());
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->Closing());
}

TEST_F(DeviceViewTest, CloseDuringTheEraseWaitEndsTheOperation) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Erase] = std::chrono::seconds(60);
  KelvarnSim& sim = OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(200))));
  // The user closes the window once the erase command is out, during the wait.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, form.get(), [&] {
    if (sim.Lines().size() >= 2 && form->isVisible()) form->close();
  });
  watcher.start(10);

  Click(form->Button3);
  watcher.stop();

  EXPECT_TRUE(form->Closing());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"IV 123456", "$E"}));
  EXPECT_EQ(FieldText(Field::Edit3), "Erasing - wait");
  EXPECT_TRUE(boxes.empty());
}

// As in the program: the event loop runs, and the application quits when its last window
// closes. A close during the erase wait ends the program once Program's handler returns.
TEST_F(DeviceViewTest, CloseDuringAnOperationEndsTheProgramAfterIt) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Erase] = std::chrono::seconds(60);
  KelvarnSim& sim = OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(200))));
  bool handlerReturned = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, form.get(), [&] {
    if (sim.Lines().size() >= 2 && form->isVisible()) form->close();
  });
  watcher.start(10);
  QTimer::singleShot(0, form.get(), [&] {
    Click(form->Button3);
    handlerReturned = true;
  });
  // Catches a loop that never ends; far beyond what the run needs. Owned here, so that it
  // cannot fire into a later test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(30'000);

  QApplication::setQuitOnLastWindowClosed(true);
  const int result = QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(false);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(handlerReturned);
  EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"IV 123456", "$E"}));
  EXPECT_EQ(FieldText(Field::Edit3), "Erasing - wait");
}

}  // namespace
