// PORT: a COM name maps as in the window; a device path borrows a COM slot.
#include <cctype>

#include "cli/Flash.h"
#include "device/Device.h"

namespace {

// The slot a device path is opened through; one process drives one port.
constexpr ComPort PathSlot = 1;

bool IsComName(const std::string& text) {
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
  }
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

}  // namespace

std::optional<PortChoice> ParsePortName(const std::string& text, std::string& problem) {
  if (text.empty()) {
    problem = "the port name is empty";
    return std::nullopt;
  }
  if (IsComName(text)) {
    // Leading zeros and huge numbers are still COM names, just not ours.
    const std::string digits = text.substr(3);
    const bool inRange = digits.size() == 1 && digits[0] >= '1' && digits[0] <= '8';
    if (!inRange) {
      problem = text + " is not one of COM1 to COM8";
      return std::nullopt;
    }
    const auto number = static_cast<ComPort>(digits[0] - '0');
    return PortChoice{number, false, "COM" + digits};
  }
  return PortChoice{PathSlot, true, text};
}

bool OpenChosenPort(const PortChoice& port, std::ostream& err) {
  if (port.isPath && !ComSetDeviceName(port.number, port.name)) {
    err << port.name << " is not a device name\n";
    return false;
  }
  if (ComOpen(port.number, PortMode)) return true;
  const std::string reason = ComErrorText(ComLastError(port.number));
  // A path names itself in the reason; a COM name says what it stands for there.
  if (port.isPath) {
    err << reason << '\n';
  } else {
    err << port.name << " is not available: " << reason << '\n';
  }
  return false;
}
