// The access-code box in Qt: a small QDialog drawn from AccessCodeBox, run through RunModal
// like every box of the program, so that tests answer it where they answer the others.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/Dialogs.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Overwrites the field's text before it goes: QString shares its buffer, so the copy read
// out is wiped as well as the field emptied.
void EmptyField(QLineEdit& field) {
  QString text = field.text();
  field.clear();
  text.fill(QLatin1Char('\0'));
}

class AccessCodeDialog : public QDialog {
 public:
  AccessCodeDialog(QWidget* parent, AccessCodeBox& box) : QDialog(parent), box_(box) {
    setObjectName(QString::fromLatin1(AccessCodeBoxName));
    setWindowTitle(QString::fromUtf8(AccessCodeBox::Title()));
    setModal(true);

    auto* prompt = new QLabel(QString::fromUtf8(AccessCodeBox::Prompt()), this);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("AccessCodeField"));
    field_->setEchoMode(QLineEdit::Password);
    // Nothing of the code may end up on the clipboard or in an input method's memory.
    field_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    remember_ = new QCheckBox(QString::fromUtf8(AccessCodeBox::RememberCaption()), this);
    remember_->setObjectName(QStringLiteral("RememberBox"));
    remember_->setEnabled(box.RememberOffered());
    auto* note = new QLabel(FromUtf8(box.RememberNote()), this);
    note->setObjectName(QStringLiteral("RememberNote"));
    note->setWordWrap(true);
    note->setVisible(!box.RememberOffered());
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("AccessCodeHint"));
    hint_->setVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter presses OK from the field; Esc is QDialog's reject.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &AccessCodeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AccessCodeDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(field_);
    layout->addWidget(remember_);
    layout->addWidget(note);
    layout->addWidget(hint_);
    layout->addWidget(buttons);
    field_->setFocus();
  }

  void accept() override {
    std::string typed = field_->text().toStdString();
    const bool accepted = box_.Accept(typed, remember_->isChecked());
    WipeText(typed);
    EmptyField(*field_);
    if (accepted) {
      QDialog::accept();
      return;
    }
    hint_->setText(FromUtf8(box_.Hint()));
    hint_->setVisible(true);
    field_->setFocus();
  }

  void done(int result) override {
    EmptyField(*field_);
    QDialog::done(result);
  }

 private:
  AccessCodeBox& box_;
  QLineEdit* field_ = nullptr;
  QCheckBox* remember_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace

std::optional<AccessCodeAnswer> RunAccessCodeDialog(QWidget* parent, AccessCodeBox& box) {
  AccessCodeDialog dialog(parent, box);
  if (RunModal(dialog) != QDialog::Accepted) return std::nullopt;
  return box.TakeAnswer();
}
