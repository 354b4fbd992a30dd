// Why a port will not serve on Linux, from what an ordinary user may read: the node's mode
// against this process's groups and the group database, the processes in /proc (brltty,
// ModemManager, whoever has the device open), udev's data for the device, and sysfs.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "serial/PortDiagnosis.h"
#include "serial/SysfsText.h"
#include "serial/PortFailure.h"

namespace fs = std::filesystem;

namespace {

// The tty's own name (ttyUSB0) even when it is reached through a link of udev's.
std::string TtyName(const std::string& device) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(device, ec);
  return (ec ? fs::path(device) : resolved).filename().string();
}

std::optional<struct stat> NodeOf(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return std::nullopt;
  return node;
}

// The path the kernel shows in /proc/PID/fd for the device: the node a udev link leads to.
std::string OpenedPath(const std::string& device) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(device, ec);
  return ec ? device : resolved.string();
}

struct Process {
  long pid = 0;
  std::string name;  // /proc/PID/comm
};

std::vector<Process> Processes(const std::string& procRoot) {
  std::vector<Process> found;
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool number =
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (name.empty() || !number) continue;
    Process process;
    process.pid = std::strtol(name.c_str(), nullptr, 10);
    process.name = FirstLineOf(it->path() / "comm");
    found.push_back(std::move(process));
  }
  std::sort(found.begin(), found.end(),
            [](const Process& a, const Process& b) { return a.pid < b.pid; });
  return found;
}

// Whether one of the process's descriptors is the device, by the links' text alone: a stat
// through a link could hang on whatever it leads to (a stalled network file). Another user's
// descriptors are unreadable to us, which says nothing either way.
bool HasOpen(const std::string& procRoot, long pid, const std::string& opened) {
  std::error_code ec;
  const fs::path fds = fs::path(procRoot) / std::to_string(pid) / "fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (!linkError && target == opened) return true;
  }
  return false;
}

PortHolder HolderOf(const Process& process) { return PortHolder{process.name, process.pid}; }

ProcessIdentity ThisProcess() {
  ProcessIdentity identity;
  identity.uid = ::geteuid();
  identity.primaryGroup = ::getegid();
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    identity.user = found->pw_name;
    identity.primaryGroup = found->pw_gid;
  }
  identity.groups.push_back(::getegid());
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) identity.groups.push_back(groups[static_cast<std::size_t>(i)]);
  }
  return identity;
}

std::string OwnerName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The group's entry as the group file has it ("dialout:x:20:anna,ben"): what usermod changes,
// and what a process only takes on at the next login.
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};

std::optional<GroupEntry> GroupById(const std::string& groupFile, unsigned long gid) {
  std::ifstream in(groupFile);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() < 3 || fields[2].empty()) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(fields[2].c_str(), &end, 10);
    if (*end != '\0' || id != gid) continue;
    GroupEntry entry;
    entry.name = fields[0];
    if (fields.size() > 3) {
      std::istringstream members(fields[3]);
      for (std::string member; std::getline(members, member, ',');) {
        if (!member.empty()) entry.members.push_back(member);
      }
    }
    return entry;
  }
  return std::nullopt;
}

bool HasGroup(const ProcessIdentity& identity, unsigned long gid) {
  return std::find(identity.groups.begin(), identity.groups.end(), gid) != identity.groups.end();
}

// Read and write, as the open asks: the owner's bits for the owner, the group's for a member,
// the others' for the rest; root passes whatever the bits say.
bool ModeLets(const struct stat& node, const ProcessIdentity& identity) {
  if (identity.uid == 0) return true;
  unsigned bits = node.st_mode & 07;
  if (identity.uid == node.st_uid) {
    bits = (node.st_mode >> 6) & 07;
  } else if (HasGroup(identity, node.st_gid)) {
    bits = (node.st_mode >> 3) & 07;
  }
  return (bits & 06) == 06;
}

void FindPermission(const std::string& device, const struct stat& node, const DiagnosisRoots& roots,
                    std::vector<PortFinding>& findings) {
  const ProcessIdentity identity = roots.identity ? *roots.identity : ThisProcess();
  if (ModeLets(node, identity)) return;
  PortFinding finding;
  finding.cause = PortCause::Permission;
  finding.device = device;
  finding.owner = OwnerName(node.st_uid);
  const std::optional<GroupEntry> group = GroupById(roots.groupFile, node.st_gid);
  finding.group = group ? group->name : std::to_string(node.st_gid);
  finding.mode = node.st_mode & 0777;
  finding.user = identity.user;
  // Only a group that may read and write makes joining it the fix.
  const bool groupLets = ((node.st_mode >> 3) & 06) == 06;
  const bool inDatabase = group && (identity.primaryGroup == node.st_gid ||
                                    std::find(group->members.begin(), group->members.end(),
                                              identity.user) != group->members.end());
  // The mode lets the group in, so this process lacks it: the user has it from the next login.
  if (groupLets && inDatabase) {
    finding.cause = PortCause::GroupNotActive;
  }
  findings.push_back(std::move(finding));
}

// The legacy entry the kernel made without a UART: there in sysfs, left out of the list.
bool IsEntryWithoutUart(const std::string& name, const DiagnosisRoots& roots,
                        const std::vector<PortInfo>& present) {
  if (name.rfind("ttyS", 0) != 0) return false;
  if (!PathExists(fs::path(roots.sysRoot) / "class" / "tty" / name / "device")) return false;
  const std::string listed = (fs::path(roots.devRoot) / name).string();
  return std::none_of(present.begin(), present.end(),
                      [&](const PortInfo& port) { return port.device == listed; });
}

// The adapters brltty's rules take for braille displays, though most are plain serial ones.
bool BrailleClaims(const std::string& vendor, const std::string& product) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"1a86", "7523"},  // CH340
      {"10c4", "ea60"},  // CP210x
      {"0403", "6001"},  // FTDI FT232
  };
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const auto& kind) {
    return vendor == kind.first && product == kind.second;
  });
}

// A plugged-in adapter of those kinds that has no tty: its driver was let go for brltty.
std::optional<UsbIdentity> AdapterWithoutTty(const DiagnosisRoots& roots,
                                             const std::vector<PortInfo>& present) {
  std::error_code ec;
  const fs::path devices = fs::path(roots.sysRoot) / "bus" / "usb" / "devices";
  for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    UsbIdentity usb;
    usb.vendorId = FirstLineOf(it->path() / "idVendor");
    usb.productId = FirstLineOf(it->path() / "idProduct");
    if (!BrailleClaims(usb.vendorId, usb.productId)) continue;
    usb.manufacturer = FirstLineOf(it->path() / "manufacturer");
    usb.product = FirstLineOf(it->path() / "product");
    usb.serialNumber = FirstLineOf(it->path() / "serial");
    const bool hasTty = std::any_of(present.begin(), present.end(), [&](const PortInfo& port) {
      return port.usb && port.usb->vendorId == usb.vendorId &&
             port.usb->productId == usb.productId && port.usb->serialNumber == usb.serialNumber;
    });
    if (!hasTty) return usb;
  }
  return std::nullopt;
}

// udev's mark that keeps ModemManager off the device, in its database entry c<major>:<minor>.
bool ModemManagerIgnores(const struct stat& node, const DiagnosisRoots& roots) {
  const std::string entry =
      "c" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  std::ifstream in(fs::path(roots.udevData) / entry);
  for (std::string line; std::getline(in, line);) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
  }
  return false;
}

// Who else has the device open: the holder of its lock, and every process one of whose
// descriptors is the device. Our own descriptors are the caller's business.
void FindHolders(const std::string& device, const std::string& opened, const ComError& openError,
                 const std::vector<Process>& processes, const std::vector<long>& told,
                 const DiagnosisRoots& roots, std::vector<PortFinding>& findings) {
  const long self = ::getpid();
  std::vector<long> seen = told;
  const auto add = [&](const PortHolder& holder) {
    if (holder.pid == self || std::find(seen.begin(), seen.end(), holder.pid) != seen.end()) {
      return;
    }
    seen.push_back(holder.pid);
    PortFinding finding;
    finding.cause = PortCause::InUse;
    finding.device = device;
    finding.process = holder;
    finding.holds = true;
    findings.push_back(std::move(finding));
  };
  // The lock's holder is what turned the open away; whoever else has the device open then is
  // most likely its helper (the child of flock(1), a simulator's own end of its line).
  const std::optional<PortHolder> locker = LockHolder(device, roots.procRoot);
  if (locker) {
    add(*locker);
    return;
  }
  for (const Process& process : processes) {
    if (HasOpen(roots.procRoot, process.pid, opened)) add(HolderOf(process));
  }
  // Busy, and nobody found: someone we may not look at has it.
  if (openError.kind == ComErrorKind::Busy && seen.empty()) {
    PortFinding finding;
    finding.cause = PortCause::InUse;
    finding.device = device;
    findings.push_back(std::move(finding));
  }
}

const PortInfo* Listed(const std::string& device, const std::vector<PortInfo>& present) {
  const std::string name = TtyName(device);
  for (const PortInfo& port : present) {
    if (port.device == device || port.stableName == device) return &port;
  }
  for (const PortInfo& port : present) {
    if (fs::path(port.device).filename() == name) return &port;
  }
  return nullptr;
}

}  // namespace

std::vector<PortFinding> FindPortProblems(const std::string& device, const PortInfo* info,
                                          const ComError& openError, const DiagnosisRoots& roots) {
  std::vector<PortFinding> findings;
  PortTree tree;
  tree.sysRoot = roots.sysRoot;
  tree.devRoot = roots.devRoot;
  const std::vector<PortInfo> present = ListPorts(tree);
  if (info == nullptr) info = Listed(device, present);
  const std::optional<struct stat> node = NodeOf(device);
  const std::string opened = OpenedPath(device);
  const bool failed = openError.kind != ComErrorKind::None;

  // 1. Not there, or a legacy entry with nothing behind it.
  const std::string name = TtyName(device);
  if (failed && IsEntryWithoutUart(name, roots, present)) {
    PortFinding finding;
    finding.cause = PortCause::NoUart;
    finding.device = device;
    findings.push_back(std::move(finding));
  } else if (openError.kind == ComErrorKind::NotFound) {
    PortFinding finding;
    finding.cause = PortCause::Missing;
    finding.device = device;
    finding.present = present;
    findings.push_back(std::move(finding));
  }

  // 2. Not ours to open: the mode, this user's groups and the process's.
  if (failed && node) FindPermission(device, *node, roots, findings);

  // 3. Services that take serial adapters for their own.
  const std::vector<Process> processes = Processes(roots.procRoot);
  std::vector<long> told;
  for (const Process& process : processes) {
    if (process.name == "brltty") {
      PortFinding finding;
      finding.cause = PortCause::Brltty;
      finding.device = device;
      finding.process = HolderOf(process);
      finding.holds = node && HasOpen(roots.procRoot, process.pid, opened);
      if (info && info->usb) finding.usb = info->usb;
      if (!finding.holds && !node) finding.usb = AdapterWithoutTty(roots, present);
      if (finding.holds || (!node && finding.usb)) {
        if (finding.holds) told.push_back(process.pid);
        findings.push_back(std::move(finding));
      }
    } else if (process.name == "ModemManager" && node && S_ISCHR(node->st_mode) && info &&
               info->usb && !ModemManagerIgnores(*node, roots)) {
      PortFinding finding;
      finding.cause = PortCause::ModemManager;
      finding.device = device;
      finding.process = HolderOf(process);
      finding.holds = HasOpen(roots.procRoot, process.pid, opened);
      finding.usb = info->usb;
      if (finding.holds) told.push_back(process.pid);
      findings.push_back(std::move(finding));
    }
  }

  // 4. Anyone else who has it open.
  if (node) FindHolders(device, opened, openError, processes, told, roots, findings);

  // 5. An FTDI adapter that holds every answer back for its timer's length.
  if (const std::string file = LatencyTimerFile(device, roots.sysRoot); !file.empty()) {
    const std::string value = FirstLineOf(file);
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0' && ms > 1) {
      PortFinding finding;
      finding.cause = PortCause::LatencyTimer;
      finding.device = device;
      finding.latencyMs = static_cast<int>(ms);
      finding.setting = file;
      if (info && info->usb) finding.usb = info->usb;
      findings.push_back(std::move(finding));
    }
  }
  return findings;
}

std::string LatencyTimerFile(const std::string& device, const std::string& sysRoot) {
  const std::string name = TtyName(device);
  if (name.empty() || name == "." || name == "..") return {};
  for (const fs::path& file :
       {fs::path(sysRoot) / "bus" / "usb-serial" / "devices" / name / "latency_timer",
        fs::path(sysRoot) / "class" / "tty" / name / "device" / "latency_timer"}) {
    if (PathExists(file)) return file.string();
  }
  return {};
}

bool LowerLatencyTimer(const std::string& file) {
  const std::string value = FirstLineOf(file);
  char* end = nullptr;
  const long ms = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || ms <= 1) return false;
  // Only root, or a udev rule's chosen group, may write it: anyone else keeps the timer.
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t put;
  do {
    put = ::write(fd, "1", 1);
  } while (put < 0 && errno == EINTR);
  const bool closed = ::close(fd) == 0;
  return put == 1 && closed;
}
