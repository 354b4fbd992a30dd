// The Program button: file checks, boot-loader start, erase, receive, then the transfer.
//
// The erase can take minutes, so its wait (and the receive wait) keeps the window alive by
// processing events after every reply read; the time limit is Timer1's, delivered in those
// passes. The controls are locked meanwhile so that no second operation starts inside this
// one and the port cannot change under it.
#include "device/Device.h"
#include "device/FirmwareFile.h"

namespace {

class ControlLock {
 public:
  explicit ControlLock(DeviceView& view) : view_(view) { view_.LockControls(true); }
  ~ControlLock() { view_.LockControls(false); }
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;

 private:
  DeviceView& view_;
};

// Only a read that ran out of time, or a line that ran too long, took time to fail. Any
// other failure comes back at once, and again on every retry: waiting on would spin a core
// until the limit.
bool ReadFailedAtOnce(ComPort port) {
  const ComErrorKind kind = ComLastError(port).kind;
  return kind != ComErrorKind::TimedOut && kind != ComErrorKind::ReplyTooLong;
}

}  // namespace

void DeviceOps::Timer1Timer() { TimedOut = true; }

void DeviceOps::StartTimeout(int ms) {
  TimedOut = false;
  view_.StartTimer1(ms);
}

bool DeviceOps::WaitForReply(ComPort port, int ms) {
  StartTimeout(ms);
  bool line = false;
  do {
    line = ComReadReply(port);
    view_.ProcessMessages();
    if (view_.Closing()) return false;
    if (!line && ReadFailedAtOnce(port)) return false;
  } while (!line && !TimedOut);
  return ComReply == "OK" && !TimedOut;
}

void DeviceOps::Button3Click() {
  ControlLock lock(view_);
  // True while the user still wants the window; a close ends the sequence where it stands.
  const auto pump = [this] {
    view_.ProcessMessages();
    return !view_.Closing();
  };

  Status("");
  const std::string path = view_.Text(Field::Edit2);
  if (path.empty()) {
    Status("No file selected");
    return;
  }
  switch (CheckFirmwarePath(path)) {
    case FirmwarePath::Missing:
      Status("File does not exist");
      return;
    case FirmwarePath::Special:
      // A FIFO or device has no size: it would go out as EOT alone and pass for done.
      Status("Not a regular file");
      return;
    case FirmwarePath::File:
      break;
  }
  std::string code;
  switch (ReadBootAccessCode(code)) {
    case BootCodeState::Missing:
      Status("Boot loader access code not set");
      return;
    case BootCodeState::Malformed:
      Status("Boot loader access code must be six digits");
      return;
    case BootCodeState::Valid:
      break;
  }

  const ComPort port = Port();
  ComSendCommand(port, "IV " + code);
  if (!ComReadReply(port)) {
    view_.SetText(Field::Edit1, "");
    Status("No reply, Timeout");
    return;
  }
  if (ComReply != "OK") {
    Status("Can not start the boot loader");
    return;
  }

  Status("Erasing - wait");
  if (!pump()) return;
  ComSendCommand(port, "$E");
  if (!WaitForReply(port, EraseLimitMs)) {
    if (!view_.Closing()) Status("Erase failed");
    return;
  }

  Status("Erase OK");
  if (!pump()) return;
  ComSendCommand(port, "$P");
  if (!WaitForReply(port, ReceiveLimitMs)) {
    if (!view_.Closing()) Status("Programming failed");
    return;
  }

  Status("Programming...");
  if (!pump()) return;
  const bool done = TransferFirmware(port, view_.Text(Field::Edit2));
  Status(done ? "Programming done" : "Programming failed");
}
