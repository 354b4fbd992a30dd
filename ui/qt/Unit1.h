// Unit1: TForm1, the program's one window, in Qt 6 Widgets.
//
// It creates the controls from the control table and carries their events to its
// Form1Behaviour, which holds the port state (SelectedPort), picks the port and the firmware
// file, and hands Ident, Program, Send Cmd, Enter in the command field and Timer1 to the
// device operations. What is here is Qt's: the widgets, the boxes, the drop of a file.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "ui/form/Form1Behaviour.h"
#include "ui/form/Form1Design.h"
#include "ui/qt/Dialogs.h"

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

class TForm1 : public QWidget, private Form1Toolkit, public Form1Behaviour {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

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

  QWidget* Named(const char* name) const;
  QLineEdit* Edit(const char* name) const;

  // Form1Toolkit.
  std::string ControlText(const char* name) const override;
  void SetControlText(const char* name, const std::string& text) override;
  void EnableControl(const char* name, bool enabled) override;
  void ClearPortSelection() override;
  void SetBarRange(int maximum, int position) override;
  void HoldBarPosition(int position) override;
  void PaintBar(int position) override;
  void RestartTimer1(int intervalMs) override;
  bool ProcessEvents() override;
  void KeepAliveIgnoringInput() override;
  void DiscardIgnoredInput() override;
  void ShowErrorMessage(const std::string& title, const std::string& text) override;
  std::optional<std::string> ChooseFirmwareFile() override;
  std::optional<AccessCodeAnswer> RunAccessCodeBox(AccessCodeBox& box) override;
  void CloseWindow() override;

  bool outerSizeFitted_ = false;
  // The path Edit2 was given, where it is not UTF-8, with what the field shows for it.
  struct PathBytes {
    QString shown;
    std::string bytes;
  };
  std::optional<PathBytes> edit2Bytes_;
};
