// One board's kelvarn-flash: this program started again as a child process with the
// board's arguments, its standard output and standard error on one pipe that the parent
// reads, no input. The child needs none of the parent's standard handles, which a service or
// a caller that redirected only some of them may not have. The platform's way of starting
// it is in BoardProcessPosix.cpp or BoardProcessWin32.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

// How a child ended: by exiting with a status of its own, or otherwise (a signal, an
// exception, a kill that chose the exit code), as `how` says.
struct BoardExit {
  bool exited = false;  // it exited by itself; `status` is what it said
  int status = 0;
  std::string how;  // "exit status 3", "killed by signal 9", "exit code 0xC0000005"
};

class BoardProcess {
 public:
  // Throws std::runtime_error, with what the OS said, when the child cannot be started.
  explicit BoardProcess(const std::vector<std::string>& args);
  ~BoardProcess();  // waits for a child not yet waited for
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // Blocks until the child writes; false once its output has ended (it exited).
  bool Read(std::string& chunk);
  // Waits for the child to end.
  BoardExit Wait();

 private:
  struct Os;
  std::unique_ptr<Os> os_;
};
