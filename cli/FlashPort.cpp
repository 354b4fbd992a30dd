// PORT: opened through a COM slot of the serial module, on either platform.
#include <cctype>

#include "cli/Flash.h"
#include "device/PortPick.h"

bool IsComName(const std::string& text, std::string& digits) {
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
  }
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  digits = text.substr(3);
  return true;
}

bool OpenChosenPort(const PortChoice& port, std::ostream& err) {
  if (!port.device.empty() && !ComSetDeviceName(port.number, port.device)) {
    err << port.device << " is not a device name\n";
    return false;
  }
  // The window's own pick: every slot closed, then this one opened with the device's mode.
  if (PickPort(-1, port.number - 1).outcome == PortPick::Outcome::Opened) return true;
  const std::string reason = ComErrorText(ComLastError(port.number));
  if (port.label.empty()) {
    err << reason << '\n';
  } else {
    err << port.label << " is not available: " << reason << '\n';
  }
  return false;
}
