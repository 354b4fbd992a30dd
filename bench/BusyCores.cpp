#include "bench/BusyCores.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Forked from a process with threads: the child touches nothing that a lock could guard,
// not even the heap, and spins until it is killed.
[[noreturn]] void Spin(pid_t parent) {
  // A bench that dies must not leave its cores busy.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
  volatile unsigned long counter = 0;
  for (;;) counter = counter + 1;
}

void Reap(pid_t child) {
  if (::kill(child, SIGKILL) != 0 && errno != ESRCH) {
    std::fprintf(stderr, "kelvarn-bench: kill of busy process %d: %s\n", static_cast<int>(child),
                 std::strerror(errno));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno == EINTR) continue;
    std::fprintf(stderr, "kelvarn-bench: waitpid of busy process %d: %s\n", static_cast<int>(child),
                 std::strerror(errno));
    break;
  }
}

}  // namespace

BusyCores::BusyCores(int count) {
  const pid_t parent = ::getpid();
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child < 0) {
      const std::string why = std::strerror(errno);
      for (const pid_t started : children_) Reap(started);
      throw std::runtime_error("fork of a busy process failed: " + why);
    }
    if (child == 0) Spin(parent);
    children_.push_back(child);
  }
}

BusyCores::~BusyCores() {
  for (const pid_t child : children_) Reap(child);
}
