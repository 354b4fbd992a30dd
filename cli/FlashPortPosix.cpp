// PORT on POSIX: COM1..COM8 map as in the window; a device path borrows a COM slot.
#include "cli/Flash.h"
#include "serial/ComName.h"

namespace {

// The slot a device path is opened through; one process drives one port.
constexpr ComPort PathSlot = 1;

}  // namespace

const char* PortHelp() {
  return R"(PORT is COM1 to COM8, mapped as in kelvarn-loader (COMn is /dev/ttyS<n-1> unless
the environment variable KELVARN_COM<n> names another device), or a device path
such as /dev/ttyUSB0.)";
}

std::optional<PortChoice> ParsePortName(const std::string& text, std::string& problem) {
  if (text.empty()) {
    problem = "the port name is empty";
    return std::nullopt;
  }
  if (IsComName(text)) {
    // Leading zeros and huge numbers are still COM names, just not ours.
    const int number = ComNameNumber(text);
    if (number < 1 || number > ComPortCount) {
      problem = text + " is not one of COM1 to COM8";
      return std::nullopt;
    }
    return PortChoice{static_cast<ComPort>(number), "", "COM" + std::to_string(number)};
  }
  return PortChoice{PathSlot, text, ""};
}
