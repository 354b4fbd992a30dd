// Identify and free command: one command line out, one reply line back, on the open port.
#include "device/Device.h"
#include "device/TextConversion.h"

namespace {
constexpr const char* NoReplyText = "No reply, Timeout";
}

DeviceOps::DeviceOps(DeviceView& view) : view_(view) {
  view_.SetTimer1Handler([this] { Timer1Timer(); });
}

ComPort DeviceOps::Port() const {
  // Port 0 means no port: every serial call on it fails at once.
  const int number = view_.SelectedPort() + 1;
  return (number >= 1 && number <= ComPortCount) ? static_cast<ComPort>(number) : 0;
}

void DeviceOps::Status(const std::string& text) { view_.SetText(Field::Edit3, text); }

bool DeviceOps::Button1Click() {
  Status("");
  const ComPort port = Port();
  ComSendCommand(port, "ID");
  if (!ComReadReply(port)) {
    view_.SetText(Field::Edit1, "");
    Status(NoReplyText);
    return false;
  }
  view_.SetText(Field::Edit1, ReplyToDisplay(ComReply));

  ComSendCommand(port, "IV");
  if (!ComReadReply(port)) {
    // Never leave half an identity on screen.
    view_.SetText(Field::Edit1, "");
    Status(NoReplyText);
    return false;
  }
  view_.SetText(Field::Edit1, view_.Text(Field::Edit1) + ", " + ReplyToDisplay(ComReply));
  Status("OK");
  return true;
}

void DeviceOps::Button4Click() {
  const std::string typed = view_.Text(Field::Edit4);
  if (typed.empty()) return;
  const ComPort port = Port();
  ComSendCommand(port, CommandFromDisplay(typed));
  Status(ComReadReply(port) ? ReplyToDisplay(ComReply) : NoReplyText);
  view_.SetText(Field::Edit4, "");
}

void DeviceOps::Edit4KeyPress(int key) {
  if (key == EnterKey) Button4Click();
}
