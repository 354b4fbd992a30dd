// PORT on Windows: COMn for any n, or a device name in the \\.\ form. COM1..COM8 are the
// window's own entries, opened and named as it opens and names them; any other is opened as
// \\.\NAME, the only form in which COM10 and above can be opened.
#include "cli/Flash.h"
#include "serial/ComName.h"

namespace {

constexpr const char* DevicePrefix = "\\\\.\\";
// The slot a port outside COM1..COM8 is opened through; one process drives one port.
constexpr ComPort OtherSlot = 1;

bool HasDevicePrefix(const std::string& text) {
  return text.size() > 4 && text.compare(0, 4, DevicePrefix) == 0;
}

}  // namespace

const char* PortHelp() {
  return R"(PORT is a serial port: COM1, COM12, or a device name such as \\.\COM12.)";
}

std::optional<PortChoice> ParsePortName(const std::string& text, std::string& problem) {
  if (text.empty()) {
    problem = "the port name is empty";
    return std::nullopt;
  }
  if (IsComName(text)) {
    // Windows numbers ports from 1 up to 255, written without leading zeros.
    const int number = ComNameNumber(text);
    if (number < 1 || number > 255) {
      problem = text + " is not a COM port (COM1 to COM255)";
      return std::nullopt;
    }
    const std::string name = "COM" + std::to_string(number);
    if (number <= ComPortCount) return PortChoice{static_cast<ComPort>(number), "", name};
    return PortChoice{OtherSlot, DevicePrefix + name, name};
  }
  if (HasDevicePrefix(text) && text.find_first_of("\\/", 4) == std::string::npos) {
    return PortChoice{OtherSlot, text, ""};
  }
  problem = text + " is not a serial port name (COM1, COM12, \\\\.\\COM12)";
  return std::nullopt;
}
