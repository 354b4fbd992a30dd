// Start-up: the application, the one window, the event loop until the window closes.
#include <QApplication>

#include "ui/qt/Unit1.h"

namespace {

// The window takes no options: Qt sees the program's name alone, so that -style, -platform
// or -reverse cannot change it. Tests choose the platform with QT_QPA_PLATFORM.
char ProgramName[] = "kelvarn-loader";
char* QtArguments[] = {ProgramName, nullptr};
int QtArgumentCount = 1;

}  // namespace

int main() {
  QApplication application(QtArgumentCount, QtArguments);
  // The name, not the display name: Qt would append a display name to every window caption.
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));

  TForm1 Form1;
  // The boxes and the file dialog carry the program's icon too.
  QApplication::setWindowIcon(Form1.windowIcon());
  Form1.show();
  return QApplication::exec();
}
