// The port advice on Windows: an entry is the system's own COMn, named by its driver (the
// friendly name from SetupAPI); an adapter numbered above 8 must be given a number the list
// has, which only Device Manager does.
#include "device/PortDescription.h"
#include "ui/form/PortAdvice.h"
#include "ui/form/PortAdvicePlatform.h"

namespace {

// "COM12" -> 12; 0 for anything else.
int ComNumber(const std::string& device) {
  if (device.size() < 4 || device.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  for (std::size_t i = 3; i < device.size(); ++i) {
    if (device[i] < '0' || device[i] > '9' || number > 1000) return 0;
    number = number * 10 + (device[i] - '0');
  }
  return number;
}

}  // namespace

std::string NothingThereTooltip(ComPort port) {
  return "COM" + std::to_string(port) + ": no device is there";
}

std::string PresentTooltip(ComPort port, const PortInfo& found) {
  // The friendly name says it all ("USB Serial Port (COM3)"); the ids only when it is missing.
  const std::string name = !found.driver.empty() ? found.driver : PortDescription(found);
  const std::string entry = "COM" + std::to_string(port);
  return name.empty() ? entry : entry + ": " + name;
}

std::string MappingAdvice(ComPort /*port*/, const std::vector<PortInfo>& present) {
  std::string above;
  for (const PortInfo& info : present) {
    if (ComNumber(info.device) > static_cast<int>(ComPortCount)) {
      above += (above.empty() ? "" : ", ") + info.device;
    }
  }
  if (above.empty()) return {};
  return "; to give " + above +
         " a number of COM1 to COM8: Device Manager, the port's Properties, Port Settings, "
         "Advanced, COM Port Number";
}

std::string UsualHolders(const std::string& /*device*/) {
  return "; usually a serial terminal (PuTTY, Tera Term), the board maker's tool or another "
         "copy of this loader has it open";
}

std::string PortBoxText(ComPort port, const PortPick& /*pick*/) {
  // Windows tells nobody which process holds a port.
  return PortNotAvailableLine(port) + "\n" +
         PortProblemText(port, ComLastError(port), ListPorts(), std::string());
}
