// A failed port on Linux: its entry maps to a device path through KELVARN_COMn, the device
// node tells its group, and the holder of a busy device can be read from /proc/locks.
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "serial/PortFailure.h"

namespace {

std::string GroupName(gid_t group) {
  // A group with many members needs more room than most; give up past a megabyte.
  for (std::size_t size = 4096; size <= (1U << 20); size *= 4) {
    std::vector<char> buffer(size);
    struct group entry {};
    struct group* found = nullptr;
    const int failed = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
    if (failed == ERANGE) continue;
    if (failed != 0 || found == nullptr) return {};
    return found->gr_name;
  }
  return {};
}

// The groups this process has now: a user just added to one has it only from the next login.
bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

PortFailure ExaminePortFailure(ComPort port, const ComError& error) {
  PortFailure failure;
  failure.port = port;
  failure.error = error;
  failure.present = ListPorts();
  failure.deviceNamed = error.named;
  failure.setting = "KELVARN_COM" + std::to_string(port);
  if (failure.error.kind == ComErrorKind::Busy) failure.holder = LockHolder(failure.error.device);
  if (struct stat node{}; ::stat(failure.error.device.c_str(), &node) == 0) {
    failure.deviceGroup = GroupName(node.st_gid);
    failure.inDeviceGroup = !failure.deviceGroup.empty() && InGroup(node.st_gid);
  }
  failure.findings = FindPortProblems(failure.error.device, nullptr, failure.error);
  return failure;
}

std::optional<PortHolder> LockHolder(const std::string& device, const std::string& procRoot) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return std::nullopt;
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
    PortHolder holder;
    holder.pid = pid;
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::getline(comm, holder.name);
    return holder;
  }
  return std::nullopt;
}
