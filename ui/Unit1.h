// Unit1: TForm1, the program's one window.
//
// It lays out the controls, holds the port state (SelectedPort), picks the port and the
// firmware file, and hands the Ident, Program and Send Cmd buttons, Enter in the command
// field and Timer1 to the device operations, which see it only as a DeviceView.
#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "device/Device.h"
#include "ui/Dialogs.h"
#include "ui/form/Form1Design.h"

class QButtonGroup;
class QCloseEvent;
class QGroupBox;
class QLineEdit;
class QMoveEvent;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTimer;

class TForm1 : public QWidget, public DeviceView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Handlers, named after control and event.
  void RadioGroup1Click(int index);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Edit4KeyPress(int key);

  // DeviceView.
  int SelectedPort() const override { return selectedPort_; }
  std::string Text(Field field) const override;
  void SetText(Field field, const std::string& text) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressPosition(int position) override;
  void FrameSent() override;
  void StartTimer1(int intervalMs) override;
  void SetTimer1Handler(std::function<void()> handler) override;
  void ProcessMessages() override;
  bool Closing() const override { return closing_; }
  void LockControls(bool locked) override;

  DeviceOps& Ops() { return *ops_; }

  // The controls, under the form designer's names (also their objectName).
  QGroupBox* RadioGroup1 = nullptr;
  std::array<QRadioButton*, ComPortCount> RadioGroup1Items{};
  QButtonGroup* RadioGroup1Buttons = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QTimer* Timer1 = nullptr;
  TOpenDialog OpenDialog1;

 protected:
  bool event(QEvent* event) override;  // a file dropped on the window
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // WindowLayout.cpp: creates the controls from the control table.
  void CreateControls();
  void SetTabOrder();
  void FitOuterSize();

  void ClearPortSelection();
  void EnableCommandButtons(bool enabled);
  QLineEdit* FieldEdit(Field field) const;
  // Runs a device operation; no exception may leave into Qt's event loop.
  void RunOperation(const std::function<void()>& operation);

  int selectedPort_ = -1;
  bool locked_ = false;
  bool closing_ = false;
  bool outerSizeFitted_ = false;
  // When FrameSent last drew the bar, and whether a position told since is not drawn yet.
  std::chrono::steady_clock::time_point barPainted_{};
  bool barOwed_ = false;
  std::function<void()> timer1Handler_;
  std::unique_ptr<DeviceOps> ops_;
};
