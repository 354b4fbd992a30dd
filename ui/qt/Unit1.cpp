// TForm1 in Qt: the controls' events to Form1Behaviour, and its calls to the controls.
#include "ui/qt/Unit1.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "ui/form/PortAdvice.h"
#include "ui/qt/DroppedFile.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The character a key press types, as the handlers expect it: 13 for Enter, 0 for a key
// that types nothing.
int TypedCharacter(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return EnterKey;
  const QString text = key.text();
  return text.size() == 1 ? text.at(0).unicode() : 0;
}

// The user's own doing, as against what the system or the program asks of the window.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

// Swallows the user's input for as long as it is installed on the application.
class InputSwallower : public QObject {
 public:
  InputSwallower() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputSwallower() override { QCoreApplication::instance()->removeEventFilter(this); }
  InputSwallower(const InputSwallower&) = delete;
  InputSwallower& operator=(const InputSwallower&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return IsUserInput(event->type()) || QObject::eventFilter(watched, event);
  }
};

// The dialog's filters in Qt's notation. "*.*" is every file on Windows; Qt's "*" is.
QStringList QtFilters() {
  QStringList filters;
  for (const FileFilter& filter : OpenDialogFilters()) {
    const QString patterns = QString::fromLatin1(filter.patterns);
    filters << QString::fromLatin1(filter.name) + QStringLiteral(" (") +
                   (patterns == QStringLiteral("*.*") ? QStringLiteral("*") : patterns) +
                   QLatin1Char(')');
  }
  return filters;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), Form1Behaviour(static_cast<Form1Toolkit&>(*this)), OpenDialog1(QtFilters()) {
  CreateControls();
  setAcceptDrops(true);
  for (std::size_t i = 0; i < RadioGroup1Items.size(); ++i) {
    RadioGroup1Items[i]->setToolTip(
        FromUtf8(PortTooltip(static_cast<ComPort>(i + 1), ListPorts())));
  }

  connect(RadioGroup1Buttons, &QButtonGroup::idClicked, this,
          [this](int index) { RadioGroup1Click(index); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  // Qt would round a default timer of 20 s or more to whole seconds, ending the waits early.
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TForm1::~TForm1() {
  // The ports stay as they are: the system releases them with the process.
  Timer1->stop();
}

// --- the controls, by the table's names -------------------------------------------------

QWidget* TForm1::Named(const char* name) const {
  return findChild<QWidget*>(QString::fromLatin1(name));
}

QLineEdit* TForm1::Edit(const char* name) const {
  auto* edit = qobject_cast<QLineEdit*>(Named(name));
  return edit != nullptr ? edit : Edit3;
}

std::string TForm1::ControlText(const char* name) const {
  const QLineEdit* edit = Edit(name);
  if (edit == Edit2 && edit2Bytes_ && edit->text() == edit2Bytes_->shown) {
    return edit2Bytes_->bytes;
  }
  return ToUtf8(edit->text());
}

void TForm1::SetControlText(const char* name, const std::string& text) {
  QLineEdit* edit = Edit(name);
  const QString shown = FromUtf8(text);
  edit->setText(shown);
  if (edit != Edit2) return;
  // A path need not be UTF-8; the field shows U+FFFD for what is not, and the path stays
  // the one given for as long as the field shows it unchanged.
  if (ToUtf8(shown) == text) {
    edit2Bytes_.reset();
  } else {
    edit2Bytes_ = PathBytes{shown, text};
  }
}

void TForm1::EnableControl(const char* name, bool enabled) {
  // A disabled group disables its items with it.
  if (QWidget* control = Named(name)) control->setEnabled(enabled);
}

void TForm1::ClearPortSelection() {
  // An exclusive group never lets its last checked item go: lift that while clearing.
  RadioGroup1Buttons->setExclusive(false);
  for (QRadioButton* item : RadioGroup1Items) item->setChecked(false);
  RadioGroup1Buttons->setExclusive(true);
}

// --- the bar ------------------------------------------------------------------------------

void TForm1::SetBarRange(int maximum, int position) {
  // The position after the range: Qt's bar would reset it for a new range.
  ProgressBar1->setRange(0, maximum);
  ProgressBar1->setValue(position);
}

void TForm1::HoldBarPosition(int position) {
  // The value is exact at once (tests and accessibility read it); QProgressBar would
  // repaint for a new value, so the drawing is kept off while it takes it.
  ProgressBar1->setUpdatesEnabled(false);
  ProgressBar1->setValue(position);
  ProgressBar1->setUpdatesEnabled(true);
}

void TForm1::PaintBar(int position) {
  if (ProgressBar1->value() != position) HoldBarPosition(position);
  ProgressBar1->repaint();
}

// --- Timer1, the event loop, the boxes --------------------------------------------------

void TForm1::RestartTimer1(int intervalMs) {
  Timer1->stop();
  Timer1->setInterval(std::max(intervalMs, 0));
  Timer1->start();
}

bool TForm1::ProcessEvents() {
  // The program ends only through the window's close (closeEvent), which tells Closing().
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return true;
}

void TForm1::KeepAliveIgnoringInput() {
  // Qt keeps the user's input queued, a window manager's close among it; the ping and the
  // paints are served.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::DiscardIgnoredInput() {
  // Qt has no call that drops queued input: it is delivered into a filter that eats it. A
  // close asked for meanwhile passes, and ends the program now that the blocks are through.
  const InputSwallower swallower;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TForm1::ShowErrorMessage(const std::string& title, const std::string& text) {
  ShowMessage(this, QMessageBox::Critical, FromUtf8(title), FromUtf8(text));
}

std::optional<std::string> TForm1::ChooseFirmwareFile() {
  if (!OpenDialog1.Execute(this)) return std::nullopt;
  return OpenDialog1.FileSystemName();
}

std::optional<AccessCodeAnswer> TForm1::RunAccessCodeBox(AccessCodeBox& box) {
  return RunAccessCodeDialog(this, box);
}

void TForm1::CloseWindow() {
  // Nothing left: Qt hid the window when the user closed it (closeEvent), and hiding frees
  // nothing a running handler still uses.
}

// --- events -------------------------------------------------------------------------------

bool TForm1::event(QEvent* event) {
  // Edit2 comes with the controls; the constructor sees events before them.
  if (Edit2 != nullptr && TakeFileDrop(*event, *this)) return true;
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && TakeFileDrop(*event, *this)) return true;
  if (watched == Edit4 && event->type() == QEvent::KeyPress) {
    const int typed = TypedCharacter(*static_cast<QKeyEvent*>(event));
    if (typed != 0) Edit4KeyPress(typed);
    return false;  // the field's own handling follows; it inserts nothing for Enter
  }
  if (event->type() == QEvent::ToolTip) {
    // Asked when shown: the mapping of a port can change while the program runs.
    for (std::size_t i = 0; i < RadioGroup1Items.size(); ++i) {
      if (watched == RadioGroup1Items[i]) {
        RadioGroup1Items[i]->setToolTip(
            FromUtf8(PortTooltip(static_cast<ComPort>(i + 1), ListPorts())));
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager reports its frame late, with the move into the frame.
  FitOuterSize();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A running operation sees Closing() at its next event pass and returns; the program ends
  // when its handler is done, as the window, the last one, has closed. Qt only hides the
  // window here, so it may go at once, handler or not.
  static_cast<void>(CloseAsked());
  QWidget::closeEvent(event);
}
