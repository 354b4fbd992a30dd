#include "bench/TreeMemory.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// pid -> parent pid of every process there is now.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return parents;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (fields >> state >> parent) parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(parent);
  }
  ::closedir(proc);
  return parents;
}

// VmHWM and VmRSS in KiB; false for a process gone or a zombie, which has neither.
bool MemoryOf(pid_t pid, long& peakKiB, long& residentKiB) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool peak = false, resident = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak = (std::istringstream(line.substr(6)) >> peakKiB).good();
    if (line.rfind("VmRSS:", 0) == 0)
      resident = (std::istringstream(line.substr(6)) >> residentKiB).good();
  }
  return peak && resident;
}

}  // namespace

TreeMemory::TreeMemory(pid_t root, std::chrono::milliseconds interval)
    : root_(root), interval_(interval) {
  thread_ = std::thread([this] {
    while (!stop_) {
      Look();
      std::this_thread::sleep_for(interval_);
    }
  });
}

void TreeMemory::Look() {
  const std::map<pid_t, pid_t> parents = Parents();
  std::set<pid_t> tree = {root_};
  // Descendants by their parents, generation by generation, until no new one turns up.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (tree.count(parent) > 0 && tree.insert(pid).second) grew = true;
    }
  }
  long resident = 0;
  for (const pid_t pid : tree) {
    long peakKiB = 0, residentKiB = 0;
    if (!MemoryOf(pid, peakKiB, residentKiB)) continue;
    peaks_[pid] = peakKiB;
    resident += residentKiB;
  }
  if (resident > simultaneous_) simultaneous_ = resident;
}

TreeMemoryPeak TreeMemory::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  TreeMemoryPeak peak;
  for (const auto& [pid, kib] : peaks_) peak.sumOfPeaksKiB += kib;
  peak.simultaneousKiB = simultaneous_;
  peak.processes = static_cast<int>(peaks_.size());
  return peak;
}
