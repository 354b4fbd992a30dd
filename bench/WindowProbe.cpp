// bench-window: the real window, started as kelvarn-loader starts it, for two measurements.
//
//   bench-window start          prints "shown NS" (CLOCK_MONOTONIC, nanoseconds) as soon as
//                               every control of the window has been painted, then quits
//   bench-window program FILE   picks COM1, puts FILE into the file field and presses
//                               Program, as a user would; exit 0 on "Programming done"
//
// Any dialog that comes up (a port that cannot be opened, a file error) is reported on
// stderr and ends the run with a failure: nobody is there to answer it.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ui/qt/Dialogs.h"
#include "ui/qt/Unit1.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int ExitNotPainted = 3;
constexpr int ExitDialog = 4;
// Far beyond any start-up; only a window that never paints runs into it.
constexpr int PaintLimitMs = 20'000;

bool DialogCameUp = false;

// Watches the paint events of a window and its controls; once each of them has been painted,
// takes the time after that paint pass has finished.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget& window) : window_(window) { qApp->installEventFilter(this); }

  // The controls to wait for: all that are visible once the window has been shown.
  void Shown() {
    pending_.insert(&window_);
    for (QWidget* child : window_.findChildren<QWidget*>()) {
      if (child->isVisible()) pending_.insert(child);
    }
    for (QWidget* painted : painted_) pending_.remove(painted);
    QTimer::singleShot(PaintLimitMs, this, [this] { GiveUp(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      auto* widget = static_cast<QWidget*>(watched);
      painted_.insert(widget);
      pending_.remove(widget);
      // The paint itself happens after this filter; a zero timer runs after the pass.
      if (pending_.isEmpty() && !posted_) {
        posted_ = true;
        QTimer::singleShot(0, this, [this] { Report(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Report() {
    done_ = true;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("shown %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  }

  void GiveUp() {
    if (done_) return;
    for (QWidget* widget : pending_) {
      std::fprintf(stderr, "bench-window: never painted: %s\n", qPrintable(widget->objectName()));
    }
    QCoreApplication::exit(ExitNotPainted);
  }

  QWidget& window_;
  QSet<QWidget*> pending_;
  QSet<QWidget*> painted_;
  bool posted_ = false;
  bool done_ = false;
};

// Picks COM1 and runs Program on the file; the exit code says how it ended.
int PressProgram(TForm1& form, const QString& path) {
  form.RadioGroup1Items[0]->click();
  if (form.SelectedPort() != 0) return ExitDialog;
  form.Edit2->setText(path);
  form.Button3->click();  // returns when the whole sequence has run
  const QString status = form.Edit3->text();
  if (status == QStringLiteral("Programming done")) return 0;
  std::fprintf(stderr, "bench-window: %s\n", qPrintable(status));
  return ExitFailure;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool start = argc == 2 && std::strcmp(argv[1], "start") == 0;
  const bool program = argc == 3 && std::strcmp(argv[1], "program") == 0;
  if (!start && !program) {
    std::fprintf(stderr, "usage: bench-window start | bench-window program FILE\n");
    return ExitUsage;
  }

  // As app/main.cpp does it.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
  TForm1 Form1;
  QApplication::setWindowIcon(Form1.windowIcon());

  SetModalHook([](QDialog& dialog) {
    const auto* box = qobject_cast<QMessageBox*>(&dialog);
    std::fprintf(stderr, "bench-window: a dialog came up: %s\n",
                 box != nullptr ? qPrintable(box->text()) : qPrintable(dialog.windowTitle()));
    DialogCameUp = true;
    dialog.reject();
    QCoreApplication::exit(ExitDialog);
  });

  if (start) {
    PaintWatch watch(Form1);
    Form1.show();
    watch.Shown();
    const int loop = QApplication::exec();
    return DialogCameUp ? ExitDialog : loop;
  }

  Form1.show();
  const QString path = QString::fromLocal8Bit(argv[2]);
  int result = ExitFailure;
  QTimer::singleShot(0, &Form1, [&] {
    result = PressProgram(Form1, path);
    QCoreApplication::exit(result);
  });
  QApplication::exec();
  return DialogCameUp ? ExitDialog : result;
}
