#include "testkit/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what, int code) {
  throw std::runtime_error(what + ": " + std::strerror(code));
}

// Fails with the errno of the moment, once `fd` is closed.
[[noreturn]] void FailClosing(int fd, const std::string& what) {
  const int code = errno;
  ::close(fd);
  Fail(what, code);
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) static_cast<void>(::close(fd));
  fd = -1;
}

// Our environment with the child's changes; later entries win.
std::vector<std::string> ChildEnvironment(const LaunchPlan& plan) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const std::string& name : plan.removed) variables.erase(name);
  for (const auto& [name, value] : plan.environment) variables[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A pseudo-terminal: the master for the parent, the slave for the child. What the child
// writes is what the parent reads: no LF to CR LF on the way.
std::pair<int, int> OpenTerminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Fail("posix_openpt", errno);
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) FailClosing(master, "grantpt");
  const char* name = ::ptsname(master);
  if (name == nullptr) FailClosing(master, "ptsname");
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) FailClosing(master, std::string("open ") + name);
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(slave, TCSANOW, &settings) == 0) return {master, slave};
  }
  const int code = errno;
  ::close(slave);
  errno = code;
  FailClosing(master, "tcsetattr");
}

// posix_spawn's attribute and file-action objects, and the child's ends of pipes and
// terminals, released on every way out.
struct SpawnSetup {
  SpawnSetup() {
    if (const int code = ::posix_spawn_file_actions_init(&actions); code != 0) {
      Fail("posix_spawn_file_actions_init", code);
    }
    if (const int code = ::posix_spawnattr_init(&attributes); code != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      Fail("posix_spawnattr_init", code);
    }
  }
  ~SpawnSetup() {
    for (int& fd : childEnds) CloseQuietly(fd);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void Check(int code, const std::string& what) {
    if (code != 0) Fail(what, code);
  }
  void Open(int fd, const std::string& path, int flags) {
    Check(::posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), flags, 0644),
          "posix_spawn_file_actions_addopen " + path);
  }
  void Dup(int from, int to) {
    Check(::posix_spawn_file_actions_adddup2(&actions, from, to),
          "posix_spawn_file_actions_adddup2");
  }
  // The child's end becomes its descriptor `fd`; the parent keeps `parentEnd`.
  void Give(int fd, int childEnd) {
    childEnds.push_back(childEnd);
    Dup(childEnd, fd);
  }

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  std::vector<int> childEnds;
};

// Connects standard descriptor `fd` of the child as the stream says; the parent's end of a
// pipe or terminal goes to `parentEnd`.
void Connect(SpawnSetup& setup, int fd, const ChildStream& stream, int& parentEnd) {
  const bool reading = fd == STDIN_FILENO;
  switch (stream.to) {
    case ChildStream::To::Path:
      if (reading) {
        setup.Open(fd, stream.path, O_RDWR | O_NOCTTY);
      } else {
        setup.Open(fd, stream.path, O_WRONLY | O_CREAT | (stream.append ? O_APPEND : O_TRUNC));
      }
      return;
    case ChildStream::To::Pipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2", errno);
      parentEnd = reading ? ends[1] : ends[0];
      setup.Give(fd, reading ? ends[0] : ends[1]);
      return;
    }
    case ChildStream::To::Terminal: {
      if (reading) throw std::logic_error("a terminal is for the child's output only");
      const auto [master, slave] = OpenTerminal();
      parentEnd = master;
      setup.Give(fd, slave);
      return;
    }
    case ChildStream::To::Input:
      setup.Dup(STDIN_FILENO, fd);
      return;
    case ChildStream::To::Output:
      if (fd != STDERR_FILENO) throw std::logic_error("only the errors can go with the output");
      setup.Dup(STDOUT_FILENO, fd);
      return;
  }
}

}  // namespace

ChildProcess::ChildProcess(const LaunchPlan& plan) : ownGroup_(plan.ownGroup) {
  if (plan.argv.empty()) throw std::runtime_error("no program to start");
  if (plan.input.to == ChildStream::To::Input || plan.input.to == ChildStream::To::Output ||
      plan.output.to == ChildStream::To::Output) {
    throw std::logic_error("a stream can only go with one set up before it");
  }
  try {
    SpawnSetup setup;
    Connect(setup, STDIN_FILENO, plan.input, inputFd_);
    Connect(setup, STDOUT_FILENO, plan.output, outputFd_);
    Connect(setup, STDERR_FILENO, plan.errors, errorFd_);
    // The child holds none of our other descriptors (pseudo-terminals, pipes, ports),
    // whether or not they were opened close-on-exec.
    setup.Check(::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3),
                "posix_spawn_file_actions_addclosefrom_np");
    // We may ignore SIGPIPE; the child starts with the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    setup.Check(::posix_spawnattr_setsigdefault(&setup.attributes, &defaults),
                "posix_spawnattr_setsigdefault");
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (ownGroup_) {
      setup.Check(::posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Otherwise the child stays in our process group: a Ctrl-C on us ends it too.
    setup.Check(::posix_spawnattr_setflags(&setup.attributes, flags), "posix_spawnattr_setflags");

    std::vector<std::string> arguments = plan.argv;
    std::vector<std::string> environment = ChildEnvironment(plan);
    std::vector<char*> argvPointers = Pointers(arguments);
    std::vector<char*> envPointers = Pointers(environment);
    const int code = ::posix_spawnp(&pid_, argvPointers[0], &setup.actions, &setup.attributes,
                                    argvPointers.data(), envPointers.data());
    if (code != 0) {
      pid_ = -1;
      Fail("cannot start " + plan.argv[0], code);
    }
  } catch (...) {
    CloseQuietly(inputFd_);
    CloseQuietly(outputFd_);
    CloseQuietly(errorFd_);
    throw;
  }

  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) {
    const int error = errno;
    Kill();
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
    CloseQuietly(inputFd_);
    CloseQuietly(outputFd_);
    CloseQuietly(errorFd_);
    Fail("pidfd_open", error);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    Kill();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  CloseQuietly(inputFd_);
  CloseQuietly(outputFd_);
  CloseQuietly(errorFd_);
}

void ChildProcess::CloseInput() { CloseQuietly(inputFd_); }

ChildOutput ChildProcess::Collect(std::chrono::milliseconds limit) {
  ChildOutput result;
  result.out = std::move(pendingOutput_);
  pendingOutput_.clear();
  const auto deadline = Clock::now() + limit;
  while (outputFd_ >= 0 || errorFd_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.ended = false;
      break;
    }
    pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll", errno);
    }
    int* owners[2] = {&outputFd_, &errorFd_};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of a pipe, or EIO from a terminal whose last slave has closed.
        CloseQuietly(*owners[i]);
      }
    }
  }
  return result;
}

std::string ChildProcess::OutputLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::size_t newline;
  while ((newline = pendingOutput_.find('\n')) == std::string::npos && outputFd_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{outputFd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) Fail("poll", errno);
    if (polled == 0) break;
    char buffer[512];
    const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    if (got > 0) {
      pendingOutput_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      CloseQuietly(outputFd_);
    }
  }
  std::string line;
  if (newline == std::string::npos) {
    line = std::move(pendingOutput_);
    pendingOutput_.clear();
  } else {
    line = pendingOutput_.substr(0, newline);
    pendingOutput_.erase(0, newline + 1);
  }
  return line;
}

std::optional<ChildExit> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (reaped_) throw std::logic_error("child already reaped");
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ended{pidFd_, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) Fail("poll on the child", errno);
    if (ready == 0) return std::nullopt;
    break;
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(pid_, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) Fail("wait4", errno);
  reaped_ = true;

  ChildExit exit;
  exit.signalled = !WIFEXITED(status);
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  exit.userSeconds = Seconds(usage.ru_utime);
  exit.systemSeconds = Seconds(usage.ru_stime);
  exit.peakRssKiB = usage.ru_maxrss;
  return exit;
}

double ChildProcess::CpuSecondsSoFar() const {
  // schedstat's first field is the time on the CPU in nanoseconds, per thread.
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) Fail("opendir " + tasks, errno);
  long long nanoseconds = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    long long onCpu = 0;
    if (stat >> onCpu) nanoseconds += onCpu;  // a thread that just ended has no file left
  }
  ::closedir(dir);
  return static_cast<double>(nanoseconds) / 1e9;
}

long ChildProcess::StatusKiB(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      long kib = 0;
      value >> kib;
      return kib;
    }
  }
  return 0;
}

void ChildProcess::Signal(int signal) {
  if (reaped_) return;
  if (::kill(ownGroup_ ? -pid_ : pid_, signal) != 0 && errno != ESRCH) Fail("kill", errno);
}

void ChildProcess::Terminate() { Signal(SIGTERM); }

void ChildProcess::Kill() {
  // From the destructor too: a child that is gone already is no failure.
  if (!reaped_) static_cast<void>(::kill(ownGroup_ ? -pid_ : pid_, SIGKILL));
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
