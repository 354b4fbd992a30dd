// PORT: opened as a port object of its own, on the device the name leads to.
#include "cli/Flash.h"
#include "device/PortAdvice.h"
#include "device/Protocol.h"
#include "serial/PortFailure.h"

namespace {

// A path the user gave is the port's own, never a slot of the window's table that other
// boards' threads share; a COM name stands for what that entry maps to.
bool AimAtChoice(const PortChoice& choice, SerialPort& port) {
  if (choice.device.empty()) {
    port.SetDevice(ComDeviceName(choice.number), false);
    return true;
  }
  if (choice.device.find('\0') != std::string::npos) return false;
  port.SetDevice(choice.device, true);
  return true;
}

}  // namespace

bool OpenChosenPortQuietly(const PortChoice& choice, SerialPort& port) {
  // As the window opens its pick: the device's mode, the port to itself.
  return AimAtChoice(choice, port) && port.Open(PortMode);
}

bool OpenChosenPort(const PortChoice& choice, SerialPort& port, std::ostream& err) {
  if (!AimAtChoice(choice, port)) {
    err << choice.device << " is not a device name\n";
    return false;
  }
  if (port.Open(PortMode)) return true;
  // The window's words for the same failure; a device named by its path has no entry line.
  err << PortFailureText(ExaminePortFailure(choice.number, port.LastError()), choice.label) << '\n';
  return false;
}
