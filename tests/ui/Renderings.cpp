// kelvarn-renderings: draws Form1 as it starts and the box of a failed port pick into PNG
// files, for a person to look at; the test command runs it as a step of its own. Nothing is
// checked here beyond the files being written: the window tests hold the details.
//
//   kelvarn-renderings <output folder>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "ui/qt/Dialogs.h"
#include "ui/qt/Unit1.h"

namespace {

bool Save(QWidget& widget, const QString& path) {
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "kelvarn-renderings: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvarn-renderings <output folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // COM7 names a device that is not there, so picking it shows the error box.
  const QString missing = QDir(folder).absoluteFilePath(QStringLiteral("no-such-tty"));
  qputenv("KELVARN_COM7", missing.toLocal8Bit());

  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "kelvarn-renderings: cannot create %s\n", qPrintable(folder));
    return 1;
  }

  TForm1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "kelvarn-renderings: the window was not shown\n");
    return 1;
  }
  QCoreApplication::processEvents();
  bool written = Save(form, QDir(folder).filePath(QStringLiteral("Form1.png")));

  bool boxSeen = false;
  SetModalHook([&](QDialog& dialog) {
    boxSeen = true;
    written = Save(dialog, QDir(folder).filePath(QStringLiteral("PortErrorBox.png"))) && written;
    dialog.reject();
  });
  QRadioButton* com7 = form.RadioGroup1Items[6];
  QTest::mouseClick(com7, Qt::LeftButton, Qt::NoModifier, QPoint(6, com7->height() / 2));
  SetModalHook({});
  if (!boxSeen) {
    std::fprintf(stderr, "kelvarn-renderings: picking COM7 showed no box\n");
    return 1;
  }
  return written ? 0 : 1;
}
