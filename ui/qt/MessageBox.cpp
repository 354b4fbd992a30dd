// Modal dialogs and the message boxes.
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <utility>

#include "ui/qt/Dialogs.h"

namespace {

ModalHook& Hook() {
  static ModalHook hook;
  return hook;
}

// A message box that places itself in the middle of its screen rather than over its parent.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    // The box settles its size in the base class's show handling; centre it after that.
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
  }
};

}  // namespace

void SetModalHook(ModalHook hook) { Hook() = std::move(hook); }

int RunModal(QDialog& dialog) {
  if (Hook()) {
    // Queued, so that it runs inside the dialog's event loop with the dialog on screen.
    QTimer::singleShot(0, &dialog, [&dialog] {
      if (Hook()) Hook()(dialog);
    });
  }
  return dialog.exec();
}

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
  CentredMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  // Texts carry device paths and error messages, never markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  RunModal(box);
}
