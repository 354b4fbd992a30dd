// The device operations' cases through the real window, the device's side checked byte by
// byte: what the user types and clicks, what goes on the wire, what the window shows.
#include "tests/ui/WindowFixture.h"

namespace {

struct WindowCase {
  const char* name;
  std::function<void(SimConfig&)> device;
  QString typed;         // typed into Edit4, then Enter; empty: the Ident button
  std::string received;  // every byte the device got
  std::string edit1;
  std::string edit3;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class DeviceCasesTest : public WindowFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(DeviceCasesTest, WindowShowsWhatTheDeviceAnswered) {
  const WindowCase& c = GetParam();
  SimConfig config = QuickWindowDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  c.device(config);
  KelvarnSim& sim = OpenPort(1, config);

  if (c.typed.isEmpty()) {
    Click(form->Button1);
  } else {
    TypeCommand(c.typed);
  }

  ASSERT_TRUE(sim.WaitForBytes(c.received.size(), std::chrono::seconds(5)));
  EXPECT_EQ(sim.Received(), c.received);
  EXPECT_EQ(FieldText(Field::Edit1), c.edit1);
  EXPECT_EQ(FieldText(Field::Edit3), c.edit3);
  EXPECT_EQ(FieldText(Field::Edit4), "");
}

const auto healthy = [](SimConfig&) {};
const QString long300 = QString(300, QChar('x'));

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceCasesTest,
    ::testing::Values(
        WindowCase{"IdentityAndVersion", healthy, "", "ID\rIV\r", "UNIT, 2.10", "OK"},
        WindowCase{"VersionUnanswered", [](SimConfig& c) { c.unanswered = {SimCommand::Version}; },
                   "", "ID\rIV\r", "", "No reply, Timeout"},
        WindowCase{"IdentityCutAtNul",
                   [](SimConfig& c) { c.answerWith[SimCommand::Id] = std::string("UN\0IT", 5); },
                   "", "ID\rIV\r", "UN, 2.10", "OK"},
        WindowCase{"CommandCutTo255", healthy, long300, std::string(255, 'x') + "\r", "",
                   std::string(255, 'x')},
        WindowCase{"SpacesSentUnchanged", healthy, "   ", "   \r", "", "   "},
        WindowCase{"EmptyReplyLine", [](SimConfig& c) { c.otherReply = ""; }, "Q", "Q\r", "", ""},
        WindowCase{"ReplyCutAtNul", [](SimConfig& c) { c.otherReply = std::string("AB\0CD", 5); },
                   "Q", "Q\r", "", "AB"}),
    [](const auto& row) { return std::string(row.param.name); });

using ProgramThroughWindow = WindowFixture;

// The demo's road: pick the port, choose the file, Program; the bar runs and resets.
TEST_F(ProgramThroughWindow, DeviceHoldsTheFileAndItsFill) {
  KelvarnSim& sim = OpenPort(1);
  const std::string firmware = PatternBytes(1000, 3);
  const std::string path = files.File("firmware.zip", firmware);
  onFileDialog = [&](QFileDialog& dialog) { ConfirmFile(dialog, QString::fromStdString(path)); };
  Click(form->Button2);
  ASSERT_EQ(FieldText(Field::Edit2), path);

  std::vector<int> positions;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                   [&](int value) { positions.push_back(value); });
  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_EQ(form->ProgressBar1->maximum(), 8);
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  std::string image = firmware;
  image.append(1024 - firmware.size(), '\xFF');
  EXPECT_EQ(sim.Image(), image);
  EXPECT_TRUE(sim.TransferDone());
  EXPECT_TRUE(boxes.empty());
  for (QPushButton* button : CommandButtons()) EXPECT_TRUE(button->isEnabled());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// The erase wait keeps the window's own thread serving its events: a timer set before the
// wait fires inside it, and a paint asked for then is delivered before the wait ends.
TEST_F(ProgramThroughWindow, WindowHandlesItsEventsDuringTheEraseWait) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Erase] = std::chrono::milliseconds(1500);
  KelvarnSim& sim = OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(200))));
  PaintCounter counter;
  form->Edit3->installEventFilter(&counter);

  bool firedDuringWait = false;
  int paintsAsked = -1;
  int paintsBeforeTheWaitEnded = -1;
  DuringNextEventPass([&] {
    // Let the pass that shows "Erasing - wait" go by, then see a timer served and a paint.
    QTimer::singleShot(300, form.get(), [&] {
      firedDuringWait = !form->Button3->isEnabled() && !form->RadioGroup1->isEnabled() &&
                        form->Edit3->text() == "Erasing - wait" && sim.Frames().empty();
      paintsAsked = counter.paints;
      form->Edit3->update();
      QTimer::singleShot(300, form.get(), [&] {
        if (sim.Frames().empty()) paintsBeforeTheWaitEnded = counter.paints;
      });
    });
  });
  Click(form->Button3);
  form->Edit3->removeEventFilter(&counter);

  EXPECT_TRUE(firedDuringWait);
  EXPECT_GT(paintsBeforeTheWaitEnded, paintsAsked) << "no paint during the wait";
  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_TRUE(sim.TransferDone());
}

}  // namespace
