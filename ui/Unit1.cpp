// TForm1: the port pick, the file pick, and the window's side of the device operations.
#include "ui/Unit1.h"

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
#include <utility>

#include "device/PortPick.h"
#include "serial/PortAdvice.h"
#include "ui/DroppedFile.h"

namespace {

constexpr std::chrono::milliseconds BarPaintInterval{100};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The character a key press types, as the handlers expect it: 13 for Enter, 0 for a key
// that types nothing.
int TypedCharacter(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return EnterKey;
  const QString text = key.text();
  return text.size() == 1 ? text.at(0).unicode() : 0;
}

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

TForm1::TForm1(QWidget* parent) : QWidget(parent), OpenDialog1(QtFilters()) {
  CreateControls();
  setAcceptDrops(true);
  for (std::size_t i = 0; i < RadioGroup1Items.size(); ++i) {
    RadioGroup1Items[i]->setToolTip(
        FromUtf8(PortTooltip(static_cast<ComPort>(i + 1), ListPorts())));
  }

  connect(RadioGroup1Buttons, &QButtonGroup::idClicked, this, &TForm1::RadioGroup1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  // Qt would round a default timer of 20 s or more to whole seconds, ending the waits early.
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (timer1Handler_) timer1Handler_();
  });

  // Last: the operations register their timer handler with the finished window.
  ops_ = std::make_unique<DeviceOps>(*this);
}

TForm1::~TForm1() {
  // The ports stay as they are: the system releases them with the process.
  Timer1->stop();
}

void TForm1::RadioGroup1Click(int index) {
  const PortPick pick = PickPort(selectedPort_, index);
  if (pick.outcome == PortPick::Outcome::AlreadyOpen) return;
  if (pick.outcome == PortPick::Outcome::Opened) {
    selectedPort_ = pick.selectedPort;
    EnableCommandButtons(!locked_);
  } else {
    // The first line is the pick's; on Linux the reason names what is there to use instead.
    const auto port = static_cast<ComPort>(index + 1);
    const ComError error = ComLastError(port);
    const std::string holder =
        error.kind == ComErrorKind::Busy ? LockHolder(error.device) : std::string();
    ShowMessage(this, QMessageBox::Critical, QString::fromUtf8(PortBoxTitle),
                FromUtf8(PortNotAvailableLine(port) + "\n" +
                         PortProblemText(port, error, ListPorts(), holder)));
    ClearPortSelection();
    selectedPort_ = -1;
    EnableCommandButtons(false);
  }
  ProcessMessages();
}

void TForm1::Button1Click() {
  RunOperation([this] { ops_->Button1Click(); });
}

void TForm1::Button2Click() {
  if (OpenDialog1.Execute(this)) Edit2->setText(OpenDialog1.FileName());
}

void TForm1::Button3Click() {
  RunOperation([this] { ops_->Button3Click(); });
}

void TForm1::Button4Click() {
  RunOperation([this] { ops_->Button4Click(); });
}

void TForm1::Edit4KeyPress(int key) {
  RunOperation([this, key] { ops_->Edit4KeyPress(key); });
}

void TForm1::RunOperation(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    // Once the user has closed the window the program is on its way out; no box then.
    if (!closing_) ShowErrorBox(this, error);
  }
}

void TForm1::ClearPortSelection() {
  // An exclusive group never lets its last checked item go: lift that while clearing.
  RadioGroup1Buttons->setExclusive(false);
  for (QRadioButton* item : RadioGroup1Items) item->setChecked(false);
  RadioGroup1Buttons->setExclusive(true);
}

void TForm1::EnableCommandButtons(bool enabled) {
  for (QPushButton* button : {Button1, Button2, Button3, Button4}) button->setEnabled(enabled);
}

QLineEdit* TForm1::FieldEdit(Field field) const {
  switch (field) {
    case Field::Edit1:
      return Edit1;
    case Field::Edit2:
      return Edit2;
    case Field::Edit3:
      return Edit3;
    case Field::Edit4:
      return Edit4;
  }
  return Edit3;
}

std::string TForm1::Text(Field field) const {
  return FieldEdit(field)->text().toUtf8().toStdString();
}

void TForm1::SetText(Field field, const std::string& text) {
  FieldEdit(field)->setText(FromUtf8(text));
}

void TForm1::SetProgressMaximum(int maximum) {
  // A new range keeps the position, cut to the range, as the designer's bar does (Qt's own
  // would reset it).
  maximum = std::max(maximum, 0);
  const int position = std::clamp(ProgressBar1->value(), 0, maximum);
  ProgressBar1->setRange(0, maximum);
  ProgressBar1->setValue(position);
}

void TForm1::SetProgressPosition(int position) {
  // Told between a block's ACK and the next frame, where a paint would hold up the line:
  // the value is exact at once, the drawing waits for FrameSent (or the next event pass).
  // Back at 0 the transfer is over and nothing waits for the bar.
  const int value = std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum());
  if (value == ProgressBar1->minimum()) {
    ProgressBar1->setValue(value);
    barPainted_ = std::chrono::steady_clock::now();
    barOwed_ = false;
    return;
  }
  ProgressBar1->setUpdatesEnabled(false);
  ProgressBar1->setValue(value);
  ProgressBar1->setUpdatesEnabled(true);
  barOwed_ = true;
}

void TForm1::FrameSent() {
  // No events are handled during a transfer: the bar is drawn here, while the line carries
  // the frame, at most every BarPaintInterval, and once it is full.
  if (!barOwed_) return;
  const auto now = std::chrono::steady_clock::now();
  if (ProgressBar1->value() != ProgressBar1->maximum() && now - barPainted_ < BarPaintInterval)
    return;
  ProgressBar1->repaint();
  barPainted_ = now;
  barOwed_ = false;
}

void TForm1::StartTimer1(int intervalMs) {
  Timer1->stop();
  Timer1->setInterval(std::max(intervalMs, 0));
  Timer1->start();
}

void TForm1::SetTimer1Handler(std::function<void()> handler) {
  timer1Handler_ = std::move(handler);
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::LockControls(bool locked) {
  locked_ = locked;
  RadioGroup1->setEnabled(!locked);
  Edit2->setEnabled(!locked);
  Edit4->setEnabled(!locked);
  EnableCommandButtons(!locked && selectedPort_ >= 0);
}

bool TForm1::event(QEvent* event) {
  // Edit2 comes with the controls; the constructor sees events before them.
  if (Edit2 != nullptr && TakeFileDrop(*event, *Edit2)) return true;
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && TakeFileDrop(*event, *Edit2)) return true;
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
  // A running operation sees this at its next event pass and returns; the program ends
  // when its handler is done, as the window, the last one, has closed.
  closing_ = true;
  QWidget::closeEvent(event);
}
