// A board's child process on Linux: posix_spawn of /proc/self/exe, stdout and stderr on a
// pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/BoardProcess.h"

extern char** environ;

struct BoardProcess::Os {
  pid_t pid = -1;
  int output = -1;
  bool waited = false;
  BoardExit exit;
};

namespace {

std::runtime_error Failure(const char* what, int error) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

// Spawn's file actions and their cleanup, whatever happens on the way.
class SpawnActions {
 public:
  SpawnActions() {
    const int error = posix_spawn_file_actions_init(&actions_);
    if (error != 0) throw Failure("posix_spawn_file_actions_init", error);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

BoardProcess::BoardProcess(const std::vector<std::string>& args) : os_(std::make_unique<Os>()) {
  int pipeEnds[2];
  // Close-on-exec on both ends: the child gets the write end only through its dup2.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw Failure("pipe", errno);
  SpawnActions actions;
  int error =
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0)
    error = posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDOUT_FILENO);
  // Whatever the child has to complain of reaches the parent with the board's name, or in
  // the board's end event with --json, instead of interrupting other boards' lines.
  if (error == 0)
    error = posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDERR_FILENO);
  if (error != 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    throw Failure("posix_spawn_file_actions", error);
  }

  // The same build as this one, wherever it was started from.
  std::vector<std::string> argv = {"/proc/self/exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  error =
      posix_spawn(&os_->pid, "/proc/self/exe", actions.get(), nullptr, pointers.data(), environ);
  ::close(pipeEnds[1]);
  if (error != 0) {
    ::close(pipeEnds[0]);
    throw Failure("posix_spawn", error);
  }
  os_->output = pipeEnds[0];
}

BoardProcess::~BoardProcess() {
  if (os_->output >= 0) ::close(os_->output);
  if (os_->pid > 0) Wait();
}

bool BoardProcess::Read(std::string& chunk) {
  char buffer[4096];
  while (os_->output >= 0) {
    const ssize_t got = ::read(os_->output, buffer, sizeof buffer);
    if (got > 0) {
      chunk.assign(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // The end, or a pipe that fails: either way nothing more comes from it.
    ::close(os_->output);
    os_->output = -1;
  }
  return false;
}

BoardExit BoardProcess::Wait() {
  if (os_->waited) return os_->exit;
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(os_->pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  os_->waited = true;
  BoardExit& exit = os_->exit;
  if (done < 0) {
    exit.how = std::string("waitpid: ") + std::strerror(errno);
  } else if (WIFEXITED(status)) {
    exit.exited = true;
    exit.status = WEXITSTATUS(status);
    exit.how = "exit status " + std::to_string(exit.status);
  } else if (WIFSIGNALED(status)) {
    exit.how = "killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    exit.how = "ended in an unknown way";
  }
  return exit;
}
