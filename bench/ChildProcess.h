// The programs under measurement run as child processes: started with posix_spawn, timed
// from outside, their CPU time and peak memory taken from the kernel when they end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct LaunchPlan {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
  std::vector<std::pair<std::string, std::string>> environment;  // added to ours, or replacing
  std::string input = "/dev/null";   // standard input
  std::string output = "/dev/null";  // standard output; "=input" shares the input's descriptor
  std::string errors = "/dev/null";  // standard error
};

struct ChildExit {
  int status = -1;          // the exit status, or 128 + the signal that ended it
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakRssKiB = 0;      // the largest resident set the process had
  double CpuSeconds() const { return userSeconds + systemSeconds; }
};

class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(const LaunchPlan& plan);
  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the end, at most `limit`; nothing when the child is still running then.
  std::optional<ChildExit> Wait(std::chrono::milliseconds limit);
  // CPU time used so far by all threads, to the nanosecond (the scheduler's own count).
  double CpuSecondsSoFar() const;
  // A line of /proc/PID/status, such as "VmHWM", as kibibytes; 0 when not there.
  long StatusKiB(const std::string& field) const;
  void Terminate();  // SIGTERM

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool reaped_ = false;
};

// The whole of a file, for reading back what a child wrote.
std::string FileText(const std::string& path);
