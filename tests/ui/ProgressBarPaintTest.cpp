// The bar as the screen shows it during a transfer, where the drawing must keep out of the
// line's way and still follow the blocks; and where it ends.
#include <QImage>
#include <QPixmap>

#include "tests/ui/WindowFixture.h"

namespace {

// What the window's backing store holds of the bar: what a user sees, not a fresh paint.
QImage BarOnScreen(TForm1& form) {
  const QPoint at = form.ProgressBar1->mapTo(&form, QPoint(0, 0));
  const QSize size = form.ProgressBar1->size();
  return form.screen()
      ->grabWindow(form.winId(), at.x(), at.y(), size.width(), size.height())
      .toImage();
}

QRgb MiddleRowPixel(const QImage& image, double share) {
  const int x = static_cast<int>((image.width() - 1) * share);
  return image.pixel(x, image.height() / 2);
}

}  // namespace

using ProgressBarOnScreen = WindowFixture;

TEST_F(ProgressBarOnScreen, PartlyFilledHalfwayThroughALongTransfer) {
  SimConfig config = QuickWindowDevice();
  config.paced = true;  // 64 blocks at the line's rate: about 0.75 s
  KelvarnSim& sim = OpenPort(1, config);
  constexpr int Blocks = 64;
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(Blocks * 128))));
  form->repaint();
  const QImage empty = BarOnScreen(*form);

  QImage halfway;
  std::vector<int> positions;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    positions.push_back(value);
    if (value == Blocks / 2 + 4) halfway = BarOnScreen(*form);
  });
  Click(form->Button3);

  ASSERT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_TRUE(sim.TransferDone());
  // Every position still reaches the bar, in order, though not every one is drawn.
  std::vector<int> expected;
  for (int i = 1; i <= Blocks; ++i) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(positions, expected);

  ASSERT_FALSE(halfway.isNull());
  // The left end filled, the right end still as the empty bar.
  EXPECT_NE(MiddleRowPixel(halfway, 0.1), MiddleRowPixel(empty, 0.1));
  EXPECT_EQ(MiddleRowPixel(halfway, 0.9), MiddleRowPixel(empty, 0.9));
  EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(ProgressBarOnScreen, KeepsTheLastPositionWhenABlockIsRefused) {
  SimConfig config = QuickWindowDevice();
  config.faultAtBlock = 5;  // the sixth frame gets a NAK
  OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(20 * 128))));

  Click(form->Button3);

  EXPECT_NE(FieldText(Field::Edit3), "Programming done");
  EXPECT_EQ(form->ProgressBar1->maximum(), 21);  // the blocks and EOT
  EXPECT_EQ(form->ProgressBar1->value(), 5);
  // Drawn as it stands, once the window's events run again.
  QCoreApplication::processEvents();
  const QImage shown = BarOnScreen(*form);
  const QImage fresh = form->ProgressBar1->grab().toImage().convertToFormat(shown.format());
  EXPECT_EQ(shown, fresh);
}

// The last position before a refused block is still owed to the screen when the transfer
// gives up (the 100 ms limit held it back): the handler's end draws it, before the window's
// events run again, as the Win32 window does.
TEST_F(ProgressBarOnScreen, DrawnAsItStandsWhenTheOperationEnds) {
  SimConfig config = QuickWindowDevice();
  config.faultAtBlock = 5;
  OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(20 * 128))));
  QCoreApplication::processEvents();

  Click(form->Button3);

  ASSERT_EQ(FieldText(Field::Edit3), "Programming failed");
  ASSERT_EQ(form->ProgressBar1->value(), 5);
  const QImage shown = BarOnScreen(*form);
  const QImage fresh = form->ProgressBar1->grab().toImage().convertToFormat(shown.format());
  EXPECT_EQ(shown, fresh) << "the screen shows an older position";
}

namespace {

// Counts the bar's paints: the drawing a user sees, however it was asked for.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// Where the device code tells the bar its position, between an ACK and the next frame, the
// bar takes the value but is not drawn; it is drawn while a frame is on the line, at most
// every 100 ms, at once when full, and at once back at 0 when the transfer is over.
TEST_F(ProgressBarOnScreen, DrawnWhileAFrameIsOnTheLineNotWhenTold) {
  OperationEvents& view = *form;
  view.ProgressRange(10);
  QCoreApplication::processEvents();
  PaintCounter bar(*form->ProgressBar1);

  view.Progress(3, 10);
  EXPECT_EQ(form->ProgressBar1->value(), 3);
  EXPECT_EQ(bar.paints, 0) << "drawn where the line waits for the next frame";
  view.FrameSent();
  EXPECT_EQ(bar.paints, 1);

  view.Progress(4, 10);
  view.FrameSent();
  EXPECT_EQ(form->ProgressBar1->value(), 4);
  EXPECT_EQ(bar.paints, 1) << "drawn again within 100 ms";
  QTest::qSleep(150);
  view.FrameSent();
  EXPECT_EQ(bar.paints, 2) << "the position owed is drawn once 100 ms have passed";
  QTest::qSleep(150);
  view.FrameSent();
  EXPECT_EQ(bar.paints, 2) << "nothing new to draw";

  view.Progress(10, 10);
  EXPECT_EQ(bar.paints, 2);
  view.FrameSent();
  EXPECT_EQ(bar.paints, 3) << "full: drawn as the EOT goes out";
  view.Progress(0, 10);
  EXPECT_EQ(bar.paints, 4) << "back at 0: drawn at once";
  EXPECT_EQ(form->ProgressBar1->value(), 0);
}
