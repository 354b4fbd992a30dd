// PORT: opened as a port object of its own, named as a COM slot of the serial module names it.
#include "cli/Flash.h"
#include "device/PortAdvice.h"
#include "device/Protocol.h"
#include "serial/PortFailure.h"

bool OpenChosenPort(const PortChoice& choice, SerialPort& port, std::ostream& err) {
  // Named through the slot, as the window's ports are: the serial module then knows the
  // user chose this device, and does not tell them to set KELVARN_COMn for it.
  if (!choice.device.empty() && !ComSetDeviceName(choice.number, choice.device)) {
    err << choice.device << " is not a device name\n";
    return false;
  }
  port.SetDevice(ComDeviceName(choice.number));
  // As the window opens its pick: the device's mode, the port to itself.
  if (port.Open(PortMode)) return true;
  // The window's words for the same failure; a device named by its path has no entry line.
  err << PortFailureText(ExaminePortFailure(choice.number, port.LastError()), choice.label) << '\n';
  return false;
}
