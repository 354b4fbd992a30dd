// PORT: opened as a port object of its own, named as a COM slot of the serial module names it.
#include <cctype>

#include "cli/Flash.h"
#include "device/Protocol.h"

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

bool OpenChosenPort(const PortChoice& choice, SerialPort& port, std::ostream& err) {
  if (!choice.device.empty()) {
    if (choice.device.find('\0') != std::string::npos) {
      err << choice.device << " is not a device name\n";
      return false;
    }
    port.SetDevice(choice.device);
  } else {
    port.SetDevice(ComDeviceName(choice.number));
  }
  // As the window opens its pick: the device's mode, the port to itself.
  if (port.Open(PortMode)) return true;
  const std::string reason = ComErrorText(port.LastError());
  if (choice.label.empty()) {
    err << reason << '\n';
  } else {
    err << choice.label << " is not available: " << reason << '\n';
  }
  return false;
}
