// The window's controls, placed as the form designer placed them: absolute positions in
// pixels, relative to the client area (Edit3's to GroupBox1). Nothing is laid out by Qt,
// so the controls keep their places whatever the window's size.
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ui/Unit1.h"

// The icon lives in this static library: register it before the first use, as a linker
// keeps no object that nothing refers to. Qt's macro must stand outside any namespace.
static void RegisterIcon() { Q_INIT_RESOURCE(MainIcon); }

namespace {

struct Place {
  int left, top, width, height;
};

constexpr Place RadioGroup1Place{8, 8, 65, 233};
constexpr Place Button1Place{88, 16, 75, 25};
constexpr Place Edit1Place{176, 16, 209, 21};
constexpr Place Button2Place{88, 56, 75, 25};
constexpr Place Edit2Place{176, 56, 209, 21};
constexpr Place Button3Place{88, 96, 75, 25};
constexpr Place ProgressBar1Place{176, 96, 209, 25};
constexpr Place Button4Place{88, 136, 75, 25};
constexpr Place Edit4Place{176, 136, 121, 21};
constexpr Place GroupBox1Place{88, 176, 297, 57};
constexpr Place Edit3Place{8, 24, 281, 21};

template <typename Control>
Control* Make(QWidget* parent, const char* name, const Place& place) {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(place.left, place.top, place.width, place.height);
  return control;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const Place& place, const char* text) {
  auto* button = Make<QPushButton>(parent, name, place);
  button->setText(QString::fromLatin1(text));
  button->setEnabled(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const Place& place, bool readOnly) {
  auto* edit = Make<QLineEdit>(parent, name, place);
  edit->setReadOnly(readOnly);
  return edit;
}

// The form's font: MS Sans Serif 8 pt where the system has it, else a sans-serif face of
// the same pixel height, so that the captions fit the designer's sizes.
QFont FormFont() {
  const QString designed = QStringLiteral("MS Sans Serif");
  if (QFontDatabase::families().contains(designed)) return QFont(designed, 8);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setPixelSize(11);
  return font;
}

}  // namespace

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(WindowCaption));
  RegisterIcon();
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont());
  // The frame is added by the window manager; FitOuterSize corrects the client size once
  // the frame is known, so that the outer size comes out as designed.
  resize(WindowOuterWidth, WindowOuterHeight);
  move(WindowLeft, WindowTop);

  RadioGroup1 = Make<QGroupBox>(this, "RadioGroup1", RadioGroup1Place);
  RadioGroup1->setTitle(QStringLiteral("COM Port"));
  RadioGroup1Buttons = new QButtonGroup(this);
  RadioGroup1Buttons->setObjectName(QStringLiteral("RadioGroup1Buttons"));
  RadioGroup1Buttons->setExclusive(true);
  // Items share the space below the caption evenly, in one column.
  const int itemsTop = QFontMetrics(font()).height() + 2;
  const int itemsBottom = RadioGroup1Place.height - 4;
  // Qt's round buttons are wider than the designer's: start them a little further left so
  // that "COM8" shows whole inside the frame.
  const int itemsLeft = 5;
  const int itemsWidth = RadioGroup1Place.width - itemsLeft - 2;
  for (int i = 0; i < static_cast<int>(ComPortCount); ++i) {
    const QString caption = QStringLiteral("COM%1").arg(i + 1);
    auto* item = new QRadioButton(caption, RadioGroup1);
    item->setObjectName(QStringLiteral("RadioGroup1_") + caption);
    const int top = itemsTop + (itemsBottom - itemsTop) * i / static_cast<int>(ComPortCount);
    const int bottom =
        itemsTop + (itemsBottom - itemsTop) * (i + 1) / static_cast<int>(ComPortCount);
    item->setGeometry(itemsLeft, top, itemsWidth, bottom - top);
    item->installEventFilter(this);  // tooltip: the device the item stands for
    RadioGroup1Buttons->addButton(item, i);
    RadioGroup1Items[static_cast<std::size_t>(i)] = item;
  }

  Button1 = MakeButton(this, "Button1", Button1Place, "Ident");
  Edit1 = MakeEdit(this, "Edit1", Edit1Place, true);
  Button2 = MakeButton(this, "Button2", Button2Place, "File");
  Edit2 = MakeEdit(this, "Edit2", Edit2Place, false);
  Edit2->installEventFilter(this);  // a drop there is a file drop, never a text drop
  Button3 = MakeButton(this, "Button3", Button3Place, "Program");
  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", ProgressBar1Place);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Button4 = MakeButton(this, "Button4", Button4Place, "Send Cmd");
  Edit4 = MakeEdit(this, "Edit4", Edit4Place, false);
  Edit4->installEventFilter(this);  // Enter goes to Edit4KeyPress before the field sees it
  GroupBox1 = Make<QGroupBox>(this, "GroupBox1", GroupBox1Place);
  GroupBox1->setTitle(QStringLiteral("Status / Reply"));
  Edit3 = MakeEdit(GroupBox1, "Edit3", Edit3Place, true);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));

  SetTabOrder();
}

void TForm1::SetTabOrder() {
  // RadioGroup1, Button1, Edit1, Button2, Button3, Edit2, ProgressBar1, GroupBox1 (Edit3),
  // Button4, Edit4. The progress bar and the group boxes take no focus themselves; they
  // stay in the chain so that it reads like the form's list.
  QList<QWidget*> chain;
  for (QRadioButton* item : RadioGroup1Items) chain.append(item);
  chain << Button1 << Edit1 << Button2 << Button3 << Edit2 << ProgressBar1 << GroupBox1 << Edit3
        << Button4 << Edit4;
  for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::FitOuterSize() {
  if (outerSizeFitted_) return;
  const int frameWidth = frameGeometry().width() - width();
  const int frameHeight = frameGeometry().height() - height();
  // No frame yet: the window manager has not told its size (or there is none at all).
  if (frameWidth <= 0 && frameHeight <= 0) return;
  outerSizeFitted_ = true;
  resize(WindowOuterWidth - frameWidth, WindowOuterHeight - frameHeight);
  move(WindowLeft, WindowTop);
}
