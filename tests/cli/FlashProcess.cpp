#include "tests/cli/FlashProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifndef KELVARN_FLASH_PATH
#error "the build defines KELVARN_FLASH_PATH"
#endif

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    if (changes.count(name) == 0) result.push_back(variable);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) static_cast<void>(::close(fd));
  fd = -1;
}

// The master side of a new pseudo-terminal, and its slave opened.
void OpenTerminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Fail("posix_openpt");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) Fail("grantpt");
  const char* name = ::ptsname(master);
  if (name == nullptr) Fail("ptsname");
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail(std::string("open ") + name);
  // What the child writes is what the test reads: no LF to CR LF on the way.
  termios settings{};
  if (::tcgetattr(slave, &settings) != 0) Fail("tcgetattr");
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(slave, TCSANOW, &settings) != 0) Fail("tcsetattr");
}

}  // namespace

FlashProcess::FlashProcess(const std::vector<std::string>& args,
                           const EnvironmentChanges& environment, ErrorOutput errorOutput,
                           const std::vector<std::string>& program) {
  std::vector<std::string> argvTexts = program;
  if (argvTexts.empty()) argvTexts = {KELVARN_FLASH_PATH};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = ChangedEnvironment(environment);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> envp = Pointers(envTexts);

  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe2");
  int errChild = -1;
  if (errorOutput == ErrorOutput::Terminal) {
    OpenTerminal(errFd_, errChild);
  } else {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe2");
    errFd_ = errPipe[0];
    errChild = errPipe[1];
  }
  outFd_ = outPipe[0];

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) Fail("posix_spawn_file_actions_init");
  int spawned =
      ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spawned == 0) {
    spawned = ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  }
  if (spawned == 0) {
    spawned = ::posix_spawn_file_actions_adddup2(&actions, errChild, STDERR_FILENO);
  }
  if (spawned == 0) {
    spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  }
  ::posix_spawn_file_actions_destroy(&actions);
  // Only the child may hold the writing ends, so that its exit ends the output.
  CloseQuietly(outPipe[1]);
  CloseQuietly(errChild);
  if (spawned != 0) {
    errno = spawned;
    pid_ = -1;
    Fail(std::string("posix_spawn ") + argv[0]);
  }
}

FlashProcess::~FlashProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  CloseQuietly(outFd_);
  CloseQuietly(errFd_);
}

FlashResult FlashProcess::Wait(std::chrono::milliseconds limit) {
  // waitpid(-1) would reap any child of the test.
  if (pid_ <= 0) throw std::logic_error("FlashProcess::Wait: the process was waited for already");
  FlashResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (outFd_ >= 0 || errFd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      break;
    }
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    int* owners[2] = {&outFd_, &errFd_};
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
  if (result.hung) ::kill(pid_, SIGKILL);

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) Fail("waitpid");
  pid_ = -1;
  if (!result.hung && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

FlashResult RunFlashProcess(const std::vector<std::string>& args,
                            const EnvironmentChanges& environment, ErrorOutput errorOutput,
                            const std::vector<std::string>& program) {
  return FlashProcess(args, environment, errorOutput, program).Wait();
}
