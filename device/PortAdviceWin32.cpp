// The port advice on Windows: an entry is the system's own COMn; an adapter numbered above 8
// must be given a number the window's list has, which only Device Manager does, and an FTDI
// adapter's latency timer is set on the same page.
#include "device/PortAdvice.h"
#include "device/PortAdvicePlatform.h"
#include "serial/ComName.h"

namespace {

// Device Manager's way from a port's entry to its advanced settings, ending in the setting to
// change.
std::string AdvancedSetting(const std::string& entry, const std::string& setting) {
  return "Device Manager > Ports (COM & LPT) > " + entry +
         " > Properties > Port Settings > Advanced > " + setting;
}

// The entry of the port found: Device Manager ends every port's name in its number, the one
// to look for where the name itself is not known.
std::string EntryOf(const PortFinding& finding) {
  return finding.friendlyName.empty() ? "the entry that ends in (" + finding.device + ")"
                                      : finding.friendlyName;
}

}  // namespace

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

PortAdviceLine AdviceFor(const PortFinding& finding) {
  PortAdviceLine line;
  line.cause = PortCauseWord(finding.cause);
  const std::string& port = finding.device;
  switch (finding.cause) {
    case PortCause::Missing:
      line.text = port + " is not present; " +
                  (finding.present.empty() ? "no COM port is present: is the adapter plugged in?"
                                           : "present: " + PresentList(finding.present));
      line.fix = "plug the adapter in, or give its port this number: " +
                 AdvancedSetting("the adapter's entry", "COM Port Number: " + port);
      break;
    case PortCause::InUse:
      line.text =
          port + " is in use by another program (Windows does not say which)" + UsualHolders(port);
      line.fix = "close the program that has " + port + " open, then try again";
      break;
    case PortCause::LatencyTimer:
      line.text = port + ": the FTDI adapter's latency timer is " +
                  std::to_string(finding.latencyMs) + " ms, which every reply waits for (" +
                  finding.setting + ")";
      line.fix = AdvancedSetting(EntryOf(finding), "Latency Timer (msec): 1");
      break;
    case PortCause::AboveCom8:
      line.text = port + " is above COM8: the window offers COM1 to COM8 only";
      line.fix =
          AdvancedSetting(EntryOf(finding), "COM Port Number: one of COM1 to COM8 that is free");
      break;
    default:
      // The other causes are read on Linux only; their word still says what was found.
      line.text = port + ": " + line.cause;
      break;
  }
  return line;
}
