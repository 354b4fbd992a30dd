// The port advice on Linux: an entry is a device path the user maps with a setting.
#include "device/PortAdvicePlatform.h"

std::string MappingAdvice(const PortFailure& failure) {
  if (failure.setting.empty()) return {};
  // The stable name keeps the entry right when the adapter comes back under another number.
  const PortInfo& first = failure.present.front();
  const std::string path = first.stableName.empty() ? first.device : first.stableName;
  return "; to use one as COM" + std::to_string(failure.port) + ", start with " + failure.setting +
         "=" + path;
}

std::string UsualHolders(const std::string& device) {
  if (device.find("ttyACM") != std::string::npos) {
    return "; ModemManager probes a new ttyACM device for some seconds, or a serial terminal "
           "has it open";
  }
  return "; usually a serial terminal (screen, minicom, picocom) has it open";
}
