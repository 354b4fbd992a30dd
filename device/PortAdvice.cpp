// The words of PortAdvice.h, built from the failure's data alone, so that tests can give
// them any machine.
#include "device/PortDescription.h"
#include "device/PortAdvice.h"

#include "device/PortAdvicePlatform.h"

#include <algorithm>
#include <initializer_list>

#include "serial/PortPlatform.h"

namespace {

bool Found(const PortFailure& failure, std::initializer_list<PortCause> causes) {
  for (const PortFinding& finding : failure.findings) {
    for (PortCause cause : causes) {
      if (finding.cause == cause) return true;
    }
  }
  return false;
}

// A process found holding the device: the findings name it with their own fix.
bool HolderFound(const PortFailure& failure) {
  for (const PortFinding& finding : failure.findings) {
    if (finding.holds && finding.process) return true;
  }
  return false;
}

std::string MissingAdvice(const PortFailure& failure) {
  if (failure.present.empty()) return "; no serial device is present: is the adapter plugged in?";
  std::string text = "; present: " + PresentList(failure.present);
  // A device the caller named is not the entry's mapping to change.
  if (failure.deviceNamed) return text;
  return text + MappingAdvice(failure);
}

std::string BusyAdvice(const PortFailure& failure) {
  std::string text = UsualHolders(failure.error.device);
  if (failure.holder && !HolderFound(failure)) {
    text += "; held by " + PortHolderText(*failure.holder);
  }
  return text;
}

// The serial module's text names the usual group; the device's own group tells more: a user
// already in it has not logged in again since being added, or the system uses another one.
std::string GroupAdvice(const PortFailure& failure) {
  const std::string& group = failure.deviceGroup;
  if (group.empty()) return {};
  // The findings weigh the mode against the user's groups: they say it, with the fix.
  if (Found(failure, {PortCause::Permission, PortCause::GroupNotActive})) return {};
  if (failure.inDeviceGroup) {
    return "; you are in group " + group + " already: log in again for it to take effect";
  }
  if (group == "dialout") return {};
  return "; the device's group is " + group + ": join that one";
}

}  // namespace

std::string PresentList(const std::vector<PortInfo>& present) {
  std::string text;
  for (const PortInfo& port : present) {
    if (!text.empty()) text += ", ";
    const std::string description = PortDescription(port);
    text += description.empty() ? port.device : port.device + " (" + description + ")";
  }
  return text;
}

std::string PortHolderText(const PortHolder& holder) {
  const std::string process = "process " + std::to_string(holder.pid);
  return holder.name.empty() ? process : holder.name + " (" + process + ")";
}

std::string OpenErrorText(const ComError& error, const std::vector<PortFinding>& findings) {
  const std::string text = ComErrorText(error);
  const bool groupFound = std::any_of(findings.begin(), findings.end(), [](const PortFinding& f) {
    return f.cause == PortCause::Permission || f.cause == PortCause::GroupNotActive;
  });
  if (error.kind != ComErrorKind::AccessDenied || !groupFound) return text;
  const std::string hint = SystemPlatform().ErrorHint(error);
  if (hint.empty() || !text.ends_with(hint)) return text;
  return text.substr(0, text.size() - hint.size());
}

std::string PortProblemLine(const PortFailure& failure) {
  const std::string text = OpenErrorText(failure.error, failure.findings);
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
  std::string text = entry.empty() ? std::string() : entry + " is not available\n";
  text += PortProblemLine(failure);
  for (const PortFinding& finding : failure.findings) {
    // The reason line names the devices present already, and how this entry maps to one.
    if (finding.cause == PortCause::Missing) continue;
    const PortAdviceLine advice = AdviceFor(finding);
    text += "\n" + advice.text + "\nfix: " + advice.fix;
  }
  return text;
}
