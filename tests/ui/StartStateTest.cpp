// Form1 as it starts: the window, every control of the form's table, the tab order, the
// font and the icon.
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

#include "tests/ui/WindowFixture.h"

namespace {

struct ControlCase {
  const char* name;
  const char* kind;    // the Qt class
  const char* parent;  // the parent's objectName
  QRect geometry;
  const char* text;  // caption (buttons, group boxes) or field text
  bool enabled;
  bool readOnly;  // fields only
};

// Test names and failure messages show the case by its name.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

const ControlCase Controls[] = {
    {"RadioGroup1", "QGroupBox", "Form1", {8, 8, 65, 233}, "COM Port", true, false},
    {"Button1", "QPushButton", "Form1", {88, 16, 75, 25}, "Ident", false, false},
    {"Edit1", "QLineEdit", "Form1", {176, 16, 209, 21}, "", true, true},
    {"Button2", "QPushButton", "Form1", {88, 56, 75, 25}, "File", false, false},
    {"Edit2", "QLineEdit", "Form1", {176, 56, 209, 21}, "", true, false},
    {"Button3", "QPushButton", "Form1", {88, 96, 75, 25}, "Program", false, false},
    {"ProgressBar1", "QProgressBar", "Form1", {176, 96, 209, 25}, "", true, false},
    {"Button4", "QPushButton", "Form1", {88, 136, 75, 25}, "Send Cmd", false, false},
    {"Edit4", "QLineEdit", "Form1", {176, 136, 121, 21}, "", true, false},
    {"GroupBox1", "QGroupBox", "Form1", {88, 176, 297, 57}, "Status / Reply", true, false},
    {"Edit3", "QLineEdit", "GroupBox1", {8, 24, 281, 21}, "", true, true},
};

QString Caption(const QWidget& control) {
  if (const auto* box = qobject_cast<const QGroupBox*>(&control)) return box->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  return {};
}

class ControlTest : public WindowFixture, public ::testing::WithParamInterface<ControlCase> {
 protected:
  QWidget* Control() const {
    return form->findChild<QWidget*>(QString::fromLatin1(GetParam().name));
  }
};

TEST_P(ControlTest, StartsAsDesigned) {
  const ControlCase& c = GetParam();
  QWidget* control = Control();
  ASSERT_NE(control, nullptr) << "no control named " << c.name;
  EXPECT_STREQ(control->metaObject()->className(), c.kind);
  ASSERT_NE(control->parentWidget(), nullptr);
  EXPECT_EQ(control->parentWidget()->objectName().toStdString(), c.parent);
  EXPECT_EQ(control->geometry(), c.geometry);
  EXPECT_EQ(Caption(*control).toStdString(), c.text);
  EXPECT_EQ(control->isEnabled(), c.enabled);
  EXPECT_TRUE(control->isVisible());
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
    EXPECT_EQ(edit->isReadOnly(), c.readOnly);
  }
}

TEST_P(ControlTest, KeepsItsPlaceWhenTheWindowIsResized) {
  const ControlCase& c = GetParam();
  QWidget* control = Control();
  ASSERT_NE(control, nullptr);
  for (const QSize size : {QSize(800, 560), QSize(200, 120), QSize(409, 287)}) {
    form->resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(control->geometry(), c.geometry) << "window " << size.width() << "x" << size.height();
  }
}

INSTANTIATE_TEST_SUITE_P(Form1, ControlTest, ::testing::ValuesIn(Controls),
                         [](const auto& row) { return std::string(row.param.name); });

// The controls that carry a caption: the buttons and the group boxes. Fields and the bar
// show the user's or the device's text, which has no designed room to fit.
std::vector<ControlCase> CaptionedControls() {
  std::vector<ControlCase> captioned;
  for (const ControlCase& c : Controls) {
    const std::string kind = c.kind;
    if (kind == "QPushButton" || kind == "QGroupBox") captioned.push_back(c);
  }
  return captioned;
}

class CaptionTest : public ControlTest {};

// Every caption shows whole within the designer's size for its control.
TEST_P(CaptionTest, CaptionFits) {
  QWidget* control = Control();
  ASSERT_NE(control, nullptr);
  const QString caption = Caption(*control);
  ASSERT_FALSE(caption.isEmpty());
  const QFontMetrics metrics(control->font());
  const int textWidth = metrics.horizontalAdvance(caption);
  if (qobject_cast<QPushButton*>(control) != nullptr) {
    const int margin = control->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
    EXPECT_LE(textWidth + 2 * margin, control->width());
    EXPECT_LE(metrics.height() + 4, control->height());
  } else {
    // A group box's caption sits in its frame's top line, clear of both sides.
    EXPECT_LE(textWidth + 2 * 6, control->width());
  }
}

INSTANTIATE_TEST_SUITE_P(Form1, CaptionTest, ::testing::ValuesIn(CaptionedControls()),
                         [](const auto& row) { return std::string(row.param.name); });

using StartStateTest = WindowFixture;

TEST_F(StartStateTest, WindowHasCaptionPlaceAndOuterSize) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle().toStdString(), "Kelvarn Firmware Loader v.1.02");
  // The offscreen platform draws no frame: outer and client size coincide there.
  EXPECT_EQ(form->frameGeometry(), QRect(537, 278, 409, 287));
}

TEST_F(StartStateTest, WindowIsSizableWithSystemMenuMinimiseAndMaximise) {
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Window));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_NE(form->minimumSize(), form->maximumSize());
  form->resize(600, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->size(), QSize(600, 400));
}

TEST_F(StartStateTest, PortListHasEightItemsInOneColumnNoneSelected) {
  const QRect group = form->RadioGroup1->rect();
  int previousBottom = 0;
  for (int i = 0; i < 8; ++i) {
    QRadioButton* item = Item(i);
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(item->text().toStdString(), "COM" + std::to_string(i + 1));
    EXPECT_EQ(item->parentWidget(), form->RadioGroup1);
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(form->RadioGroup1Buttons->id(item), i);
    EXPECT_EQ(item->x(), Item(0)->x());
    EXPECT_GE(item->y(), previousBottom);
    EXPECT_TRUE(group.contains(item->geometry())) << "item outside the group's frame";
    // The item's caption and round button show whole.
    EXPECT_LE(item->sizeHint().width(), item->width());
    EXPECT_LE(item->sizeHint().height(), item->height());
    previousBottom = item->geometry().bottom();
  }
  EXPECT_TRUE(form->RadioGroup1Buttons->exclusive());
  EXPECT_EQ(CheckedIndex(), -1);
  EXPECT_EQ(form->SelectedPort(), -1);
}

TEST_F(StartStateTest, ProgressBarRangesFrom0To100AtZeroWithoutText) {
  EXPECT_EQ(form->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_FALSE(form->ProgressBar1->isTextVisible());
}

TEST_F(StartStateTest, NothingRunsAtStart) {
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_FALSE(form->Closing());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  for (ComPort port = 1; port <= ComPortCount; ++port) EXPECT_FALSE(ComIsOpen(port));
}

TEST_F(StartStateTest, FontIsTheDesignersOrASansSerifOfElevenPixels) {
  const QFont font = form->font();
  if (font.family() == "MS Sans Serif") {
    EXPECT_EQ(font.pointSize(), 8);
  } else {
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(font).pixelSize(), 11);
  }
  for (const char* name : {"Button1", "Edit3", "RadioGroup1", "GroupBox1"}) {
    EXPECT_EQ(form->findChild<QWidget*>(name)->font(), font) << name;
  }
}

TEST_F(StartStateTest, IconIsOurOwnPicture) {
  const QImage picture(QStringLiteral(":/MAINICON"));
  ASSERT_FALSE(picture.isNull()) << "MAINICON missing from the resources";
  EXPECT_EQ(picture.size(), QSize(32, 32));
  ASSERT_FALSE(form->windowIcon().isNull());
  const QImage shown = form->windowIcon().pixmap(QSize(32, 32)).toImage();
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
            picture.convertToFormat(QImage::Format_ARGB32));
}

// --- tab order --------------------------------------------------------------------------

class TabOrderTest : public WindowFixture {
 protected:
  // Names of the controls Tab visits, starting from the focused one.
  std::vector<std::string> TabWalk(QWidget* start, int steps) {
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    start->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      visited.push_back(now != nullptr ? now->objectName().toStdString() : "(none)");
    }
    return visited;
  }
};

// The port list is one stop, entered at its selected item.
TEST_F(TabOrderTest, FollowsTheFormsListWithAPortOpen) {
  OpenPort(3);
  const std::vector<std::string> expected = {"Button1", "Edit1", "Button2",
                                             "Button3", "Edit2", "Edit3",
                                             "Button4", "Edit4", "RadioGroup1_COM3"};
  EXPECT_EQ(TabWalk(Item(2), 9), expected);
}

TEST_F(TabOrderTest, SkipsTheDisabledButtonsWithoutAPort) {
  const std::vector<std::string> expected = {"RadioGroup1_COM1", "Edit1", "Edit2", "Edit3",
                                             "Edit4"};
  EXPECT_EQ(TabWalk(form->Edit4, 5), expected);
}

TEST_F(TabOrderTest, ShiftTabWalksBack) {
  OpenPort(1);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Edit4->setFocus(Qt::TabFocusReason);
  std::vector<std::string> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"Button4", "Edit3", "Edit2"}));
}

}  // namespace
