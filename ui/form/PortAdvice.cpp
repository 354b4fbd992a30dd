// The texts of PortAdvice.h: built from the port list and the error alone, so that tests
// can give them any machine.
#include "ui/form/PortAdvice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string Named(const PortInfo& port) {
  const std::string description = port.Description();
  return description.empty() ? port.device : port.device + " (" + description + ")";
}

const PortInfo* Find(const std::vector<PortInfo>& present, const std::string& device) {
  for (const PortInfo& port : present) {
    if (port.device == device || (!port.stableName.empty() && port.stableName == device)) {
      return &port;
    }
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
  // The stable name keeps the entry right when the adapter comes back under another number.
  const PortInfo& first = present.front();
  const std::string path = first.stableName.empty() ? first.device : first.stableName;
  return text + "; to use one as COM" + std::to_string(port) + ", start with KELVARN_COM" +
         std::to_string(port) + "=" + path;
}

std::string BusyAdvice(const std::string& device, const std::string& holder) {
  std::string text;
  if (device.find("ttyACM") != std::string::npos) {
    text =
        "; ModemManager probes a new ttyACM device for some seconds, or a serial terminal "
        "has it open";
  } else {
    text = "; usually a serial terminal (screen, minicom, picocom) has it open";
  }
  if (!holder.empty()) text += "; held by " + holder;
  return text;
}

}  // namespace

std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present) {
  const std::string device = ComDeviceName(port);
  const PortInfo* found = Find(present, device);
  if (found == nullptr) return device;
  const std::string description = found->Description();
  return description.empty() ? device : device + ": " + description;
}

std::string PortProblemText(ComPort port, const ComError& error,
                            const std::vector<PortInfo>& present, const std::string& holder) {
  std::string text = ComErrorText(error);
  switch (error.kind) {
    case ComErrorKind::NotFound:
      return text + MissingAdvice(port, present);
    case ComErrorKind::Busy:
      return text + BusyAdvice(error.device, holder);
    default:
      return text;
  }
}

std::string LockHolder(const std::string& device, const std::string& procRoot) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return {};
  std::ifstream locks(procRoot + "/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:573 0 EOF"; "1: -> FLOCK ..." waits for it.
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, where;
    long pid = 0;
    if (!(fields >> id >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> where)) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
    if (devMajor != major(node.st_dev) || devMinor != minor(node.st_dev) || inode != node.st_ino) {
      continue;
    }
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    const std::string process = "process " + std::to_string(pid);
    return name.empty() ? process : name + " (" + process + ")";
  }
  return {};
}
