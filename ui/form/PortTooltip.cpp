// The entry's device found in the port list, by any name it goes by.
#include "ui/form/PortTooltip.h"

namespace {

const PortInfo* Find(const std::vector<PortInfo>& present, ComPort port) {
  const std::string device = ComDeviceName(port);
  for (const PortInfo& info : present) {
    if (info.device == device || (!info.stableName.empty() && info.stableName == device)) {
      return &info;
    }
  }
  // Windows names an entry \\.\COM3 where the list says COM3: the list knows the entry.
  for (const PortInfo& info : present) {
    if (info.comEntry == port) return &info;
  }
  return nullptr;
}

}  // namespace

std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present) {
  const PortInfo* found = Find(present, port);
  return found == nullptr ? NothingThereTooltip(port) : PresentTooltip(port, *found);
}
