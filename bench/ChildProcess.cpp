#include "bench/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what, int code) {
  throw std::runtime_error(what + ": " + std::strerror(code));
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Our environment with the child's additions; later entries win.
std::vector<std::string> ChildEnvironment(const LaunchPlan& plan) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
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

// posix_spawn's attribute and file-action objects, released on every way out.
struct SpawnSetup {
  SpawnSetup() {
    if (const int code = ::posix_spawn_file_actions_init(&actions); code != 0) Fail("posix_spawn_file_actions_init", code);
    if (const int code = ::posix_spawnattr_init(&attributes); code != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      Fail("posix_spawnattr_init", code);
    }
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void Open(int fd, const std::string& path, int flags) {
    if (const int code = ::posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), flags, 0644); code != 0) {
      Fail("posix_spawn_file_actions_addopen " + path, code);
    }
  }
  void Dup(int from, int to) {
    if (const int code = ::posix_spawn_file_actions_adddup2(&actions, from, to); code != 0) {
      Fail("posix_spawn_file_actions_adddup2", code);
    }
  }

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

}  // namespace

ChildProcess::ChildProcess(const LaunchPlan& plan) {
  if (plan.argv.empty()) throw std::runtime_error("no program to start");
  // The child stays in our process group: a Ctrl-C on the bench ends it too.
  SpawnSetup setup;
  setup.Open(STDIN_FILENO, plan.input, O_RDWR | O_NOCTTY);
  if (plan.output == "=input") {
    setup.Dup(STDIN_FILENO, STDOUT_FILENO);
  } else {
    setup.Open(STDOUT_FILENO, plan.output, O_WRONLY | O_CREAT | O_TRUNC);
  }
  setup.Open(STDERR_FILENO, plan.errors, O_WRONLY | O_CREAT | O_TRUNC);

  std::vector<std::string> arguments = plan.argv;
  std::vector<std::string> environment = ChildEnvironment(plan);
  std::vector<char*> argvPointers = Pointers(arguments);
  std::vector<char*> envPointers = Pointers(environment);
  const int code = ::posix_spawnp(&pid_, argvPointers[0], &setup.actions, &setup.attributes, argvPointers.data(),
                                  envPointers.data());
  if (code != 0) Fail("cannot start " + plan.argv[0], code);

  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) {
    const int error = errno;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
    Fail("pidfd_open", error);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidFd_ >= 0) ::close(pidFd_);
}

std::optional<ChildExit> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (reaped_) throw std::logic_error("child already reaped");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

void ChildProcess::Terminate() {
  if (!reaped_ && ::kill(pid_, SIGTERM) != 0 && errno != ESRCH) Fail("kill", errno);
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
