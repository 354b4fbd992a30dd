// The port advice on Windows: an entry is the system's own COMn; an adapter numbered above 8
// must be given a number the window's list has, which only Device Manager does.
#include "device/PortAdvice.h"
#include "device/PortAdvicePlatform.h"
#include "serial/ComName.h"

std::string MappingAdvice(const PortFailure& failure) {
  std::string above;
  for (const PortInfo& info : failure.present) {
    if (ComNameNumber(info.device) > static_cast<int>(ComPortCount)) {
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

// Until the Windows causes have words of their own: what was found, and where to look.
PortAdviceLine AdviceFor(const PortFinding& finding) {
  PortAdviceLine line;
  line.cause = PortCauseWord(finding.cause);
  if (finding.cause == PortCause::Missing && !finding.present.empty()) {
    line.text = finding.device + " is not there; present: " + PresentList(finding.present);
  } else {
    line.text = finding.device + ": " + line.cause;
  }
  line.fix = "Device Manager, Ports (COM & LPT)";
  return line;
}
