// Start-up: the application, the one window, the event loop until the window closes.
#include <QApplication>

#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The name, not the display name: Qt would append a display name to every window caption.
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));

  TForm1 Form1;
  // The boxes and the file dialog carry the program's icon too.
  QApplication::setWindowIcon(Form1.windowIcon());
  Form1.show();
  return QApplication::exec();
}
