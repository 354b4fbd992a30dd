// RadioGroup1Click without the window: close every slot, open the picked port, or say why not.
#include "device/PortPick.h"

#include "device/PortAdvice.h"
#include "device/Protocol.h"

PortPick PickPort(int selectedPort, int index) {
  PortPick pick;
  pick.selectedPort = selectedPort;
  if (index < 0 || index >= static_cast<int>(ComPortCount) || index == selectedPort) {
    return pick;  // already open, or not an item of the list
  }

  // All slots, the one open until now included: at most one port is ever open.
  for (ComPort slot = 1; slot <= ComPortCount; ++slot) ComClose(slot);
  const auto port = static_cast<ComPort>(index + 1);
  if (ComOpen(port, PortMode)) {
    pick.outcome = PortPick::Outcome::Opened;
    pick.selectedPort = index;
    return pick;
  }
  pick.outcome = PortPick::Outcome::Failed;
  pick.selectedPort = -1;
  pick.message = PortFailureText(ExaminePortFailure(port), "COM" + std::to_string(port));
  return pick;
}
