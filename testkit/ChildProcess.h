// Programs the tests and the bench run as child processes: started with posix_spawn (so that
// a big parent lends the child none of its memory figures), each standard stream on a file,
// a pipe or a pseudo-terminal, no other descriptor of ours inherited; timed from outside,
// their CPU time and peak memory taken from the kernel when they end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where one standard stream of the child goes.
struct ChildStream {
  enum class To { Path, Pipe, Terminal, Input, Output };

  // A file by its path: the usual case, so a path alone will do.
  ChildStream(const char* file) : path(file) {}
  ChildStream(std::string file) : path(std::move(file)) {}
  // A pipe whose other end the parent holds.
  static ChildStream Pipe() { return ChildStream(To::Pipe); }
  // A new pseudo-terminal, its master side the parent's (output streams only).
  static ChildStream Terminal() { return ChildStream(To::Terminal); }
  // The descriptor of the child's standard input, or output.
  static ChildStream SameAsInput() { return ChildStream(To::Input); }
  static ChildStream SameAsOutput() { return ChildStream(To::Output); }
  // A file written at its end instead of from its start.
  static ChildStream Appending(std::string file) {
    ChildStream stream(std::move(file));
    stream.append = true;
    return stream;
  }

  To to = To::Path;
  std::string path;  // To::Path: the file; the input is opened for reading and writing
  bool append = false;

 private:
  explicit ChildStream(To where) : to(where) {}
};

struct LaunchPlan {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
  std::vector<std::pair<std::string, std::string>> environment;  // added to ours, or replacing
  std::vector<std::string> removed;  // variables of ours the child does not get
  ChildStream input = "/dev/null";   // standard input
  ChildStream output = "/dev/null";  // standard output
  ChildStream errors = "/dev/null";  // standard error
  // A process group of its own, so that a signal reaches whatever it starts in turn.
  bool ownGroup = false;
};

struct ChildExit {
  int status = -1;         // the exit status, or 128 + the signal that ended it
  bool signalled = false;  // ended by a signal
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakRssKiB = 0;  // the largest resident set the process had
  double CpuSeconds() const { return userSeconds + systemSeconds; }
};

// What a child wrote on its piped (or terminal) output and error streams.
struct ChildOutput {
  std::string out;
  std::string err;
  bool ended = true;  // both streams came to their end before the limit
};

class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(const LaunchPlan& plan);
  ~ChildProcess();  // a child still running is killed (its group with it) and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The parent's ends of piped or terminal streams; -1 for the others, and once closed.
  int InputFd() const { return inputFd_; }
  int OutputFd() const { return outputFd_; }
  int ErrorFd() const { return errorFd_; }
  void CloseInput();

  // Reads the output and error streams until both end, at most `limit`.
  ChildOutput Collect(std::chrono::milliseconds limit);
  // The next line on the output stream, without its newline; what came when the stream
  // ended or `limit` passed first.
  std::string OutputLine(std::chrono::milliseconds limit);

  // Waits for the end, at most `limit`; nothing when the child is still running then.
  std::optional<ChildExit> Wait(std::chrono::milliseconds limit);
  // CPU time used so far by all threads, to the nanosecond (the scheduler's own count).
  double CpuSecondsSoFar() const;
  // A line of /proc/PID/status, such as "VmHWM", as kibibytes; 0 when not there.
  long StatusKiB(const std::string& field) const;
  // Sends the signal to the child, or to its group when it has one of its own.
  void Signal(int signal);
  void Terminate();  // SIGTERM
  void Kill();       // SIGKILL

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool reaped_ = false;
  bool ownGroup_ = false;
  int inputFd_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  std::string pendingOutput_;  // read past the last line given out
};

// The whole of a file, for reading back what a child wrote.
std::string FileText(const std::string& path);
