// Form1Behaviour: the port pick, the handlers around the device operations, the control
// lock, the fields, a dropped file and closing during a wait.
#include "ui/form/Form1Behaviour.h"

#include <utility>

#include "device/PortPick.h"
#include "ui/form/Form1Design.h"

Form1Behaviour::Form1Behaviour(Form1Toolkit& window)
    : window_(window), ops_(std::make_unique<DeviceOps>(*this)) {}

Form1Behaviour::~Form1Behaviour() = default;

void Form1Behaviour::RadioGroup1Click(int index) {
  RunHandler([this, index] {
    const PortPick pick = PickPort(selectedPort_, index);
    if (pick.outcome == PortPick::Outcome::AlreadyOpen) return;
    if (pick.outcome == PortPick::Outcome::Opened) {
      selectedPort_ = pick.selectedPort;
      EnableCommandButtons(!locked_);
    } else {
      // The item still shows as picked while the box is up; cleared once the user closed it.
      window_.ShowErrorMessage(PortBoxTitle, pick.message);
      window_.ClearPortSelection();
      selectedPort_ = -1;
      EnableCommandButtons(false);
    }
    ProcessMessages();
  });
}

void Form1Behaviour::Button1Click() {
  RunHandler([this] { ops_->Button1Click(); });
}

void Form1Behaviour::Button2Click() {
  RunHandler([this] {
    if (const std::optional<std::string> path = window_.ChooseFirmwareFile()) {
      SetText(Field::Edit2, *path);
    }
  });
}

void Form1Behaviour::Button3Click() {
  RunHandler([this] { ops_->Button3Click(); });
}

void Form1Behaviour::Button4Click() {
  RunHandler([this] { ops_->Button4Click(); });
}

void Form1Behaviour::Edit4KeyPress(int key) {
  RunHandler([this, key] { ops_->Edit4KeyPress(key); });
}

std::optional<AccessCodeAnswer> Form1Behaviour::AskAccessCode(const AccessCodeQuestion& question) {
  AccessCodeBox box(question);
  return window_.RunAccessCodeBox(box);
}

void Form1Behaviour::AccessCodeNotRemembered(const std::string& reason) {
  // Not now: the sequence is about to talk to the device, and a box would hold it up.
  notRemembered_ = reason;
}

bool Form1Behaviour::TakesDrop(const DragContents& drag) const {
  return !locked_ && DroppedFilePath(drag).has_value();
}

bool Form1Behaviour::FileDropped(const DragContents& drag) {
  if (locked_) return false;
  const std::optional<std::string> path = DroppedFilePath(drag);
  if (!path) return false;
  SetText(Field::Edit2, *path);
  return true;
}

void Form1Behaviour::OnTimer1() {
  if (timer1Handler_) timer1Handler_();
}

bool Form1Behaviour::CloseAsked() {
  closing_ = true;
  return runningHandlers_ == 0;
}

void Form1Behaviour::RunHandler(const std::function<void()>& body) {
  // No toolkit carries an exception through its event dispatch: it ends here, in the box.
  ++runningHandlers_;
  try {
    body();
    SettleAfterOperation();
  } catch (const std::exception& error) {
    SettleAfterOperation();
    // Once the user has closed the window the program is on its way out; no box then.
    if (!closing_) window_.ShowErrorMessage(ApplicationTitle, ErrorBoxText(error));
  }
  --runningHandlers_;
  if (runningHandlers_ == 0 && !notRemembered_.empty()) {
    const std::string reason = std::exchange(notRemembered_, {});
    if (!closing_) {
      window_.ShowErrorMessage(ApplicationTitle,
                               "The access code was used for this run only and not "
                               "remembered.\n" +
                                   reason);
    }
  }
  // The window goes only now, so that nothing the handler still touched went under it.
  if (runningHandlers_ == 0 && closing_) window_.CloseWindow();
}

std::string Form1Behaviour::Text(Field field) const {
  return window_.ControlText(FieldControlName(field));
}

void Form1Behaviour::SetText(Field field, const std::string& text) {
  window_.SetControlText(FieldControlName(field), text);
}

void Form1Behaviour::StartTimer1(int intervalMs) { window_.RestartTimer1(intervalMs); }

void Form1Behaviour::SetTimer1Handler(std::function<void()> handler) {
  timer1Handler_ = std::move(handler);
}

void Form1Behaviour::ProcessMessages() {
  if (!window_.ProcessEvents()) closing_ = true;
}

void Form1Behaviour::LockControls(bool locked) {
  locked_ = locked;
  // The read-only fields stay enabled: their texts remain readable and selectable.
  for (const char* name : {"RadioGroup1", "Edit2", "Edit4"}) window_.EnableControl(name, !locked);
  EnableCommandButtons(!locked && selectedPort_ >= 0);
}

void Form1Behaviour::EnableCommandButtons(bool enabled) {
  for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
    window_.EnableControl(name, enabled);
  }
}
