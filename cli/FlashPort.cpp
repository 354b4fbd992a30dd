// PORT: opened through a COM slot of the serial module, on either platform.
#include "cli/Flash.h"
#include "device/PortPick.h"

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
