// Form1Behaviour: the port pick, the handlers around the device operations (the fields to
// their arguments, their results to the fields), the control lock, a dropped file and
// closing during a wait.
#include "ui/form/Form1Behaviour.h"

#include <utility>

#include "device/PortPick.h"
#include "ui/form/Form1Design.h"
#include "ui/form/PortAdvice.h"

namespace {

class ControlLock {
 public:
  explicit ControlLock(Form1Behaviour& form) : form_(form) { form_.LockControls(true); }
  ~ControlLock() { form_.LockControls(false); }
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;

 private:
  Form1Behaviour& form_;
};

}  // namespace

Form1Behaviour::Form1Behaviour(Form1Toolkit& window) : window_(window) {}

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
      window_.ShowErrorMessage(PortBoxTitle, PortBoxText(static_cast<ComPort>(index + 1), pick));
      window_.ClearPortSelection();
      selectedPort_ = -1;
      EnableCommandButtons(false);
    }
    ProcessMessages();
  });
}

SerialPort& Form1Behaviour::Port() {
  // With no port, slot 0: every call on it fails at once.
  const int slot = selectedPort_ + 1;
  return PortHandles[slot >= 1 && slot <= ComPortCount ? static_cast<std::size_t>(slot) : 0];
}

void Form1Behaviour::Button1Click() {
  RunHandler([this] {
    SetText(Field::Edit3, "");
    const IdentifyResult result = Identify(Port(), *this);
    // Whole or empty: never half an identity on screen.
    SetText(Field::Edit1, result.identity);
    SetText(Field::Edit3, result.statusText);
  });
}

void Form1Behaviour::Button2Click() {
  RunHandler([this] {
    if (const std::optional<std::string> path = window_.ChooseFirmwareFile()) {
      SetText(Field::Edit2, *path);
    }
  });
}

void Form1Behaviour::Button3Click() {
  RunHandler([this] {
    // No second operation starts inside this one's waits, and the port cannot change.
    const ControlLock lock(*this);
    SetText(Field::Edit3, "");
    ProgramRequest request;
    request.path = Text(Field::Edit2);
    request.eraseLimitMs = EraseLimitMs;
    request.receiveLimitMs = ReceiveLimitMs;
    const ProgramResult result = Program(Port(), request, *this);
    if (result.outcome == ProgramOutcome::NoReply) SetText(Field::Edit1, "");
    if (Text(Field::Edit3) != result.statusText) SetText(Field::Edit3, result.statusText);
    errorBox_ = result.fileError;
  });
}

void Form1Behaviour::SendCommandField() {
  const std::string typed = Text(Field::Edit4);
  if (typed.empty()) return;
  const OperationResult result = SendText(Port(), typed, *this);
  SetText(Field::Edit3, result.statusText);
  SetText(Field::Edit4, "");
}

void Form1Behaviour::Button4Click() {
  RunHandler([this] { SendCommandField(); });
}

void Form1Behaviour::Edit4KeyPress(int key) {
  // The key itself stays with the field.
  RunHandler([this, key] {
    if (key == EnterKey) SendCommandField();
  });
}

void Form1Behaviour::StageEntered(ProgramStage stage, const std::string& statusText) {
  (void)stage;
  SetText(Field::Edit3, statusText);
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

void Form1Behaviour::Timer1Timer() { TimedOut = true; }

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
    errorBox_ = ErrorBoxText(error);
  }
  // Once the user has closed the window the program is on its way out; no box then.
  if (const std::string text = std::exchange(errorBox_, {}); !text.empty() && !closing_) {
    window_.ShowErrorMessage(ApplicationTitle, text);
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

void Form1Behaviour::StartTimer1(int intervalMs) {
  TimedOut = false;
  window_.RestartTimer1(intervalMs);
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
