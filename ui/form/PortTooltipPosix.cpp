// Tooltips on Linux: an entry is the device path it maps to.
#include "device/PortDescription.h"
#include "ui/form/PortTooltip.h"

std::string NothingThereTooltip(ComPort port) { return ComDeviceName(port); }

std::string PresentTooltip(ComPort port, const PortInfo& found) {
  const std::string device = ComDeviceName(port);
  const std::string description = PortDescription(found);
  return description.empty() ? device : device + ": " + description;
}
