// Tooltips on Windows: an entry is the system's own COMn, named by its driver (the friendly
// name from SetupAPI).
#include "device/PortDescription.h"
#include "ui/form/PortTooltip.h"

std::string NothingThereTooltip(ComPort port) {
  return "COM" + std::to_string(port) + ": no device is there";
}

std::string PresentTooltip(ComPort port, const PortInfo& found) {
  // The friendly name says it all ("USB Serial Port (COM3)"); the ids only when it is missing.
  const std::string name = !found.driver.empty() ? found.driver : PortDescription(found);
  const std::string entry = "COM" + std::to_string(port);
  return name.empty() ? entry : entry + ": " + name;
}
