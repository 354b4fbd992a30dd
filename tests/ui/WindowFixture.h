// Form1 on screen (offscreen platform) for a test: pick ports, answer the boxes it shows,
// drive its file dialog, read its fields. Real widgets throughout, clicked with QTest.
//
//   KelvarnSim& sim = OpenPort(1);            // a kelvarn-sim on COM1, picked in the list
//   form->Edit2->setText(...); Click(form->Button3);
//   DuringNextEventPass([&] { form->close(); });  // user input inside an operation's wait
//   boxes                                     // every message box seen, answered by boxAnswer
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/PortPick.h"
#include "serial/SerialCom.h"
#include "tests/support/SimPort.h"
#include "tests/support/TempFiles.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/Unit1.h"

inline constexpr const char* WindowTestBootCode = "123456";

// What a test saw of one message box while it was on screen.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QStringList buttons;       // the button texts, in the box's order
  bool okIsDefault = false;  // the OK button is what Enter presses
  bool okIsEscape = false;   // ... and what Esc presses
  bool modal = false;
  bool centredOnScreen = false;
  bool closedByAnswer = false;  // the answer (key or click) closed it
};

// A device that answers at once, so tests spend no time in waits they do not look at.
inline SimConfig QuickWindowDevice() {
  SimConfig config;
  config.bootCode = WindowTestBootCode;
  config.delays.clear();
  return config;
}

// How a message box is answered once seen: a key pressed on it, or a click on its button.
enum class BoxAnswer { Enter, Escape, ClickOk };

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELVARN_BOOT_CODE", WindowTestBootCode, 1);
    SetModalHook([this](QDialog& dialog) { OnModal(dialog); });
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  void TearDown() override {
    SetModalHook({});
    form.reset();
    for (ComPort port = 1; port <= ComPortCount; ++port) ComClose(port);
    devices.clear();
    for (const auto& [port, variable] : missing_) ::unsetenv(variable.c_str());
    missing_.clear();
    ::unsetenv("KELVARN_BOOT_CODE");
  }

  // --- ports -------------------------------------------------------------------------

  // Puts a kelvarn-sim on COMn (index n - 1 of the list).
  KelvarnSim& AttachDevice(ComPort port, SimConfig config = QuickWindowDevice()) {
    auto& device = devices[port];
    device.reset();
    device = std::make_unique<SimPort>(port, std::move(config));
    missing_.erase(port);
    return device->sim();
  }

  // Makes COMn name a device path that does not exist.
  void MakeMissing(ComPort port) {
    devices.erase(port);
    const std::string variable = "KELVARN_COM" + std::to_string(port);
    ::setenv(variable.c_str(), files.Path("no-such-tty-" + std::to_string(port)).c_str(), 1);
    missing_[port] = variable;
  }

  QRadioButton* Item(int index) const {
    return form->RadioGroup1Items.at(static_cast<std::size_t>(index));
  }

  // Clicks the port item, as the user does: on its round button.
  void PickPort(int index) {
    QRadioButton* item = Item(index);
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(6, item->height() / 2));
  }

  // The list index that shows as selected, -1 for none.
  int CheckedIndex() const { return form->RadioGroup1Buttons->checkedId(); }

  // Attaches a device to COMn and picks it; the pick must succeed.
  KelvarnSim& OpenPort(ComPort port, SimConfig config = QuickWindowDevice()) {
    KelvarnSim& sim = AttachDevice(port, std::move(config));
    PickPort(port - 1);
    EXPECT_EQ(form->SelectedPort(), port - 1) << ComErrorText(ComLastError(port));
    return sim;
  }

  std::vector<QPushButton*> CommandButtons() const {
    return {form->Button1, form->Button2, form->Button3, form->Button4};
  }

  // --- fields and buttons --------------------------------------------------------------

  std::string FieldText(Field field) const { return form->Text(field); }

  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Types into Edit4 and presses the key (Enter by default), as the user does.
  void TypeCommand(const QString& text, Qt::Key key = Qt::Key_Return) {
    form->Edit4->setFocus();
    QTest::keyClicks(form->Edit4, text);
    QTest::keyClick(form->Edit4, key);
  }

  // Runs `action` at the window's next event pass: inside an operation's wait, that is
  // while it runs, as a user's input would arrive.
  void DuringNextEventPass(std::function<void()> action) {
    QTimer::singleShot(0, form.get(), std::move(action));
  }

  // Processes events until the condition holds or the (generous) limit passes.
  static bool WaitFor(const std::function<bool()>& condition, int limitMs = 10'000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > limitMs) return false;
      QTest::qWait(10);
    }
    return true;
  }

  // --- modal dialogs ---------------------------------------------------------------------

  BoxAnswer boxAnswer = BoxAnswer::Enter;
  std::vector<SeenBox> boxes;
  // Called with the open-file dialog once it is on screen; must accept or reject it.
  // Unset: the dialog is cancelled.
  std::function<void(QFileDialog&)> onFileDialog;
  int fileDialogsSeen = 0;
  // Called with the access-code box once it is on screen, to answer it. Unset: rejected.
  std::function<void(QDialog&)> onAccessCodeBox;
  int accessCodeBoxesSeen = 0;

  // Confirms the file dialog with this full path in its name box.
  static void ConfirmFile(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    if (dialog.isVisible()) dialog.reject();  // never leave a test hanging in exec()
  }

  std::unique_ptr<TForm1> form;
  std::map<ComPort, std::unique_ptr<SimPort>> devices;
  TempDir files;

 private:
  void OnModal(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      SeenBox seen = See(*box);
      AnswerBox(*box);
      seen.closedByAnswer = !box->isVisible();
      boxes.push_back(seen);
    } else if (auto* fileDialog = qobject_cast<QFileDialog*>(&dialog)) {
      ++fileDialogsSeen;
      if (onFileDialog) onFileDialog(*fileDialog);
    } else if (dialog.objectName() == QLatin1String(AccessCodeBoxName)) {
      ++accessCodeBoxesSeen;
      if (onAccessCodeBox) onAccessCodeBox(dialog);
    }
    if (dialog.isVisible()) dialog.reject();
  }

  static SeenBox See(const QMessageBox& box) {
    SeenBox seen;
    seen.icon = box.icon();
    seen.title = box.windowTitle();
    seen.text = box.text();
    for (const QAbstractButton* button : box.buttons()) seen.buttons << button->text();
    const QAbstractButton* ok = box.button(QMessageBox::Ok);
    seen.okIsDefault = ok != nullptr && box.defaultButton() == ok;
    seen.okIsEscape = ok != nullptr && box.escapeButton() == ok;
    seen.modal = box.isModal();
    if (const QScreen* screen = box.screen()) {
      const QPoint offset = box.frameGeometry().center() - screen->availableGeometry().center();
      seen.centredOnScreen = offset.manhattanLength() <= 2;
    }
    return seen;
  }

  void AnswerBox(QMessageBox& box) {
    switch (boxAnswer) {
      case BoxAnswer::Enter:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
      case BoxAnswer::Escape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
      case BoxAnswer::ClickOk:
        if (QAbstractButton* ok = box.button(QMessageBox::Ok))
          QTest::mouseClick(ok, Qt::LeftButton);
        break;
    }
  }

  std::map<ComPort, std::string> missing_;
};
