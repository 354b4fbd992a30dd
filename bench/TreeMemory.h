// The resident memory of a process and every process under it, looked at from /proc while
// they run: wait4's peak is that of the largest single process of a tree, not of the tree
// (and a child's starts at its parent's resident set, which exec keeps as the peak of the
// memory it replaced); a process's own peak (VmHWM) is gone from /proc once it has exited.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

struct TreeMemoryPeak {
  long sumOfPeaksKiB = 0;  // each process's last seen VmHWM, added up: never below the tree's peak
  long simultaneousKiB = 0;  // the greatest sum of VmRSS seen at one look
  int processes = 0;         // how many processes the tree had over the run
};

class TreeMemory {
 public:
  // Starts looking at `root` and its descendants every `interval` on a thread of its own.
  TreeMemory(pid_t root, std::chrono::milliseconds interval);
  ~TreeMemory() { Stop(); }
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;

  // Ends the looking, at the latest right after the root is reaped: a pid freed then could
  // soon be another process's.
  TreeMemoryPeak Stop();

 private:
  void Look();

  pid_t root_;
  std::chrono::milliseconds interval_;
  std::map<pid_t, long> peaks_;  // VmHWM by pid, the last value seen
  long simultaneous_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
