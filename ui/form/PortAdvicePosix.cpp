// The port advice on Linux: an entry is a device path the user may map with KELVARN_COMn,
// and the holder of a busy device can be read from /proc/locks.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/PortDescription.h"
#include "ui/form/PortAdvice.h"
#include "ui/form/PortAdvicePlatform.h"

std::string NothingThereTooltip(ComPort port) { return ComDeviceName(port); }

std::string PresentTooltip(ComPort port, const PortInfo& found) {
  const std::string device = ComDeviceName(port);
  const std::string description = PortDescription(found);
  return description.empty() ? device : device + ": " + description;
}

std::string MappingAdvice(ComPort port, const std::vector<PortInfo>& present) {
  // The stable name keeps the entry right when the adapter comes back under another number.
  const PortInfo& first = present.front();
  const std::string path = first.stableName.empty() ? first.device : first.stableName;
  return "; to use one as COM" + std::to_string(port) + ", start with KELVARN_COM" +
         std::to_string(port) + "=" + path;
}

std::string UsualHolders(const std::string& device) {
  if (device.find("ttyACM") != std::string::npos) {
    return "; ModemManager probes a new ttyACM device for some seconds, or a serial terminal "
           "has it open";
  }
  return "; usually a serial terminal (screen, minicom, picocom) has it open";
}

std::string PortBoxText(ComPort port, const PortPick& /*pick*/) {
  const ComError error = ComLastError(port);
  const std::string holder =
      error.kind == ComErrorKind::Busy ? LockHolder(error.device) : std::string();
  return PortNotAvailableLine(port) + "\n" + PortProblemText(port, error, ListPorts(), holder);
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
