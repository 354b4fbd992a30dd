// One board's kelvarn-flash: this program started again as a child process with the
// board's arguments, its standard output on a pipe that the parent reads, its standard error
// the parent's own, no input. The platform's way of starting it is in BoardProcessPosix.cpp
// or BoardProcessWin32.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

class BoardProcess {
 public:
  // Throws std::runtime_error, with what the OS said, when the child cannot be started.
  explicit BoardProcess(const std::vector<std::string>& args);
  ~BoardProcess();  // waits for a child not yet waited for
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // Blocks until the child writes; false once its output has ended (it exited).
  bool Read(std::string& chunk);
  // Waits for the child to end; its exit status.
  int Wait();

 private:
  struct Os;
  std::unique_ptr<Os> os_;
};
