// The texts of PortAdvice.h: built from the port list and the error alone, so that tests
// can give them any machine. The words that depend on the platform are its part's.
#include "ui/form/PortAdvice.h"

#include "device/PortDescription.h"
#include "ui/form/PortAdvicePlatform.h"

namespace {

std::string Named(const PortInfo& port) {
  const std::string description = PortDescription(port);
  return description.empty() ? port.device : port.device + " (" + description + ")";
}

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

std::string MissingAdvice(ComPort port, const std::vector<PortInfo>& present) {
  if (present.empty()) return "; no serial device is present: is the adapter plugged in?";
  std::string text = "; present: ";
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (i != 0) text += ", ";
    text += Named(present[i]);
  }
  return text + MappingAdvice(port, present);
}

std::string BusyAdvice(const std::string& device, const std::string& holder) {
  std::string text = UsualHolders(device);
  if (!holder.empty()) text += "; held by " + holder;
  return text;
}

}  // namespace

std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present) {
  const PortInfo* found = Find(present, port);
  return found == nullptr ? NothingThereTooltip(port) : PresentTooltip(port, *found);
}

std::string PortProblemText(ComPort port, const ComError& error,
                            const std::vector<PortInfo>& present, const std::string& holder) {
  std::string text = ComErrorText(error);
  switch (error.kind) {
    case ComErrorKind::NotFound:
    case ComErrorKind::NotSerial:
      // Either way the entry names no port to use: what is there to use instead.
      return text + MissingAdvice(port, present);
    case ComErrorKind::Busy:
      return text + BusyAdvice(error.device, holder);
    default:
      return text;
  }
}
