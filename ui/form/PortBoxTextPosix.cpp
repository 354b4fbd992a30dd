// The port box on Linux: the pick's first line, then the reason with what there is to use
// instead, or who holds the device.
#include "ui/form/PortAdvice.h"

std::string PortBoxText(ComPort port, const PortPick& /*pick*/) {
  const ComError error = ComLastError(port);
  const std::string holder =
      error.kind == ComErrorKind::Busy ? LockHolder(error.device) : std::string();
  return PortNotAvailableLine(port) + "\n" + PortProblemText(port, error, ListPorts(), holder);
}
