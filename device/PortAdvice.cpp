// The words of PortAdvice.h, built from the failure's data alone, so that tests can give
// them any machine.
#include "device/PortDescription.h"
#include "device/PortAdvice.h"

#include "device/PortAdvicePlatform.h"

namespace {

std::string Named(const PortInfo& port) {
  const std::string description = PortDescription(port);
  return description.empty() ? port.device : port.device + " (" + description + ")";
}

std::string MissingAdvice(const PortFailure& failure) {
  if (failure.present.empty()) return "; no serial device is present: is the adapter plugged in?";
  std::string text = "; present: ";
  for (std::size_t i = 0; i < failure.present.size(); ++i) {
    if (i != 0) text += ", ";
    text += Named(failure.present[i]);
  }
  // A device the caller named is not the entry's mapping to change.
  if (failure.deviceNamed) return text;
  return text + MappingAdvice(failure);
}

std::string BusyAdvice(const PortFailure& failure) {
  std::string text = UsualHolders(failure.error.device);
  if (failure.holder) text += "; held by " + PortHolderText(*failure.holder);
  return text;
}

// The serial module's text names the usual group; the device's own group tells more: a user
// already in it has not logged in again since being added, or the system uses another one.
std::string GroupAdvice(const PortFailure& failure) {
  const std::string& group = failure.deviceGroup;
  if (group.empty()) return {};
  if (failure.inDeviceGroup) {
    return "; you are in group " + group + " already: log in again for it to take effect";
  }
  if (group == "dialout") return {};
  return "; the device's group is " + group + ": join that one";
}

}  // namespace

std::string PortHolderText(const PortHolder& holder) {
  const std::string process = "process " + std::to_string(holder.pid);
  return holder.name.empty() ? process : holder.name + " (" + process + ")";
}

std::string PortProblemLine(const PortFailure& failure) {
  const std::string text = ComErrorText(failure.error);
  switch (failure.error.kind) {
    case ComErrorKind::NotFound:
    case ComErrorKind::NotSerial:
      // Either way the entry names no port to use: what is there to use instead.
      return text + MissingAdvice(failure);
    case ComErrorKind::Busy:
      return text + BusyAdvice(failure);
    case ComErrorKind::AccessDenied:
      return text + GroupAdvice(failure);
    default:
      return text;
  }
}

std::string PortFailureText(const PortFailure& failure, const std::string& entry) {
  if (entry.empty()) return PortProblemLine(failure);
  return entry + " is not available\n" + PortProblemLine(failure);
}
