// The program's modal dialogs: its message boxes and the open-file dialog.
//
// Every one of them runs through RunModal, the single place where a test can watch a dialog
// while it is on screen and answer it, as a user would, by pressing its keys or buttons.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "ui/form/AccessCodeBox.h"
#include "ui/form/Form1Design.h"

class QDialog;
class QWidget;

// Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
int RunModal(QDialog& dialog);

// Called with every modal dialog once it is on screen, from inside its own event loop; the
// hook must close it (press a button, send a key, reject()). Tests only; empty by default.
using ModalHook = std::function<void(QDialog& dialog)>;
void SetModalHook(ModalHook hook);

// A modal message box centred on the screen with one OK button, which Enter and Esc press.
void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text);

// The access-code box (its objectName is AccessCodeBoxName), drawn from `box`: the answer
// after an accepted OK, nothing after Cancel, Esc or its close button.
inline constexpr char AccessCodeBoxName[] = "AccessCodeBox";
std::optional<AccessCodeAnswer> RunAccessCodeDialog(QWidget* parent, AccessCodeBox& box);

// An open-file dialog that remembers the last confirmed choice (filter and full path) for
// the next opening and keeps nothing beyond the process. The named file need not exist.
class TOpenDialog {
 public:
  // Filters in Qt's form, "Name (patterns)"; the list shows the names only.
  explicit TOpenDialog(QStringList filters);

  // Shows the dialog; true when the user confirmed a file.
  bool Execute(QWidget* parent);

  const QStringList& Filters() const { return filters_; }
  // The confirmed full path, empty before the first confirmed choice.
  const QString& FileName() const { return fileName_; }
  // The same path as the file system names it: its bytes, also where they are not UTF-8
  // and FileName() can only show a stand-in for them.
  std::string FileSystemName() const;
  // The filter chosen with it, the first filter before the first confirmed choice.
  const QString& Filter() const { return filter_; }

 private:
  QStringList filters_;
  QString fileName_;
  QString filter_;
};
