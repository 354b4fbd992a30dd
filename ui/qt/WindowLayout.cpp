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

#include "ui/qt/Unit1.h"

// The icon lives in this static library: register it before the first use, as a linker
// keeps no object that nothing refers to. Qt's macro must stand outside any namespace.
static void RegisterIcon() { Q_INIT_RESOURCE(MainIcon); }

namespace {

// The table's row for a control of ours; every name asked for is in it.
const ControlDesign& Design(const char* name) {
  const ControlDesign* design = FindControl(name);
  Q_ASSERT(design != nullptr);
  return *design;
}

template <typename Control>
Control* Make(QWidget* parent, const ControlDesign& design) {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromLatin1(design.name));
  control->setGeometry(design.place.left, design.place.top, design.place.width,
                       design.place.height);
  control->setEnabled(design.enabledAtStart);
  return control;
}

QPushButton* MakeButton(QWidget* parent, const char* name) {
  const ControlDesign& design = Design(name);
  auto* button = Make<QPushButton>(parent, design);
  button->setText(QString::fromLatin1(design.caption));
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  const ControlDesign& design = Design(name);
  auto* edit = Make<QLineEdit>(parent, design);
  edit->setReadOnly(design.readOnly);
  return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name) {
  const ControlDesign& design = Design(name);
  auto* group = Make<QGroupBox>(parent, design);
  group->setTitle(QString::fromLatin1(design.caption));
  return group;
}

// The form's font: MS Sans Serif 8 pt where the system has it, else a sans-serif face of
// the same pixel height, so that the captions fit the designer's sizes.
QFont FormFont() {
  const QString designed = QString::fromLatin1(FormFontFamily);
  if (QFontDatabase::families().contains(designed)) return QFont(designed, FormFontPoints);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setPixelSize(FormFontPixels);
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

  RadioGroup1 = MakeGroup(this, "RadioGroup1");
  const ControlPlace& group = Design("RadioGroup1").place;
  RadioGroup1Buttons = new QButtonGroup(this);
  RadioGroup1Buttons->setObjectName(QStringLiteral("RadioGroup1Buttons"));
  RadioGroup1Buttons->setExclusive(true);
  // Items share the space below the caption evenly, in one column.
  const int itemsTop = QFontMetrics(font()).height() + 2;
  const int itemsBottom = group.height - 4;
  // Qt's round buttons are wider than the designer's: start them a little further left so
  // that "COM8" shows whole inside the frame.
  const int itemsLeft = 5;
  const int itemsWidth = group.width - itemsLeft - 2;
  for (int i = 0; i < static_cast<int>(ComPortCount); ++i) {
    const QString caption = QString::fromStdString(PortItemCaption(i));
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

  Button1 = MakeButton(this, "Button1");
  Edit1 = MakeEdit(this, "Edit1");
  Button2 = MakeButton(this, "Button2");
  Edit2 = MakeEdit(this, "Edit2");
  Edit2->installEventFilter(this);  // a drop there is a file drop, never a text drop
  Button3 = MakeButton(this, "Button3");
  ProgressBar1 = Make<QProgressBar>(this, Design("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Button4 = MakeButton(this, "Button4");
  Edit4 = MakeEdit(this, "Edit4");
  Edit4->installEventFilter(this);  // Enter goes to Edit4KeyPress before the field sees it
  GroupBox1 = MakeGroup(this, "GroupBox1");
  Edit3 = MakeEdit(GroupBox1, "Edit3");

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));

  SetTabOrder();
}

void TForm1::SetTabOrder() {
  // The table's order; RadioGroup1 stands for its items. The progress bar and the group
  // boxes take no focus themselves; they stay in the chain so that it reads like the form's.
  QList<QWidget*> chain;
  for (const ControlDesign* design : Form1TabOrder()) {
    if (design->kind == ControlKind::RadioGroup) {
      for (QRadioButton* item : RadioGroup1Items) chain.append(item);
      continue;
    }
    auto* control = findChild<QWidget*>(QString::fromLatin1(design->name));
    Q_ASSERT(control != nullptr);
    chain.append(control);
  }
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
