// PORT: opened through a COM slot of the serial module, on either platform.
#include "cli/Flash.h"
#include "device/PortAdvice.h"
#include "device/PortPick.h"

bool OpenChosenPort(const PortChoice& port, std::ostream& err) {
  if (!port.device.empty() && !ComSetDeviceName(port.number, port.device)) {
    err << port.device << " is not a device name\n";
    return false;
  }
  // The window's own pick: every slot closed, then this one opened with the device's mode.
  if (PickPort(-1, port.number - 1).outcome == PortPick::Outcome::Opened) return true;
  // The window's words for the same failure; a device named by its path has no entry line.
  err << PortFailureText(ExaminePortFailure(port.number), port.label) << '\n';
  return false;
}
