#include "tests/window-wine/XDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* XvfbProgram = "/usr/bin/Xvfb";
constexpr int StartLimitMs = 20'000;

void Stop(pid_t server) {
  if (server <= 0) return;
  ::kill(server, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < 100; ++waited) {
    if (::waitpid(server, &status, WNOHANG) == server) return;
    ::usleep(20'000);
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, &status, 0);
}

}  // namespace

XDisplay::XDisplay() {
  if (::access(XvfbProgram, X_OK) != 0) {
    throw std::runtime_error(std::string("no ") + XvfbProgram + " (package xvfb)");
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    // Xvfb writes the number it chose to descriptor 3.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::dup2(report[1], 3) < 0) {
      ::_exit(126);
    }
    ::close_range(4, ~0U, 0);
    const char* argv[] = {XvfbProgram, "-displayfd", "3", "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  server_ = child;
  ::close(report[1]);
  std::string number;
  while (true) {
    pollfd waiting{report[0], POLLIN, 0};
    const int ready = ::poll(&waiting, 1, StartLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[32];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(report[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    Stop(server_);
    throw std::runtime_error("Xvfb did not report a display");
  }
  name_ = ":" + number;
}

XDisplay::~XDisplay() { Stop(server_); }
