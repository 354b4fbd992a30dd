// kelvarn-sim: serves a virtual Kelvarn device until interrupted.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/KelvarnSim.h"
#include "sim/SimArguments.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitBadArguments = 2;

// A link left behind by an earlier run that was killed is replaced; anything else is not
// ours to touch.
bool MakeLink(const std::string& link, const std::string& target) {
  struct stat info {};
  if (::lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      std::fprintf(stderr, "kelvarn-sim: %s exists and is not a symbolic link\n", link.c_str());
      return false;
    }
    if (::unlink(link.c_str()) != 0) {
      std::fprintf(stderr, "kelvarn-sim: cannot remove the old link %s: %s\n", link.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "kelvarn-sim: cannot make the link %s: %s\n", link.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Only our own link goes: another run may have taken the name over meanwhile.
void RemoveLink(const std::string& link, const std::string& target) {
  std::vector<char> buffer(target.size() + 2);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0 || std::string(buffer.data(), static_cast<std::size_t>(length)) != target) return;
  if (::unlink(link.c_str()) != 0) {
    std::fprintf(stderr, "kelvarn-sim: cannot remove the link %s: %s\n", link.c_str(),
                 std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  SimProgramArguments arguments;
  try {
    arguments = ParseSimProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "kelvarn-sim: %s\nTry 'kelvarn-sim --help'.\n", error.what());
    return ExitBadArguments;
  }
  if (arguments.help) {
    std::cout << SimUsage() << std::flush;
    return std::cout ? 0 : ExitFailure;
  }

  // Blocked before the serving thread exists, so it inherits the mask and the signals
  // come to sigwait below instead of killing the process with the link left behind.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  if (const int code = ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); code != 0) {
    std::fprintf(stderr, "kelvarn-sim: cannot block signals: %s\n", std::strerror(code));
    return ExitFailure;
  }

  // A reader of our first line that goes away must not kill us before the link is removed.
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    std::fprintf(stderr, "kelvarn-sim: cannot ignore SIGPIPE: %s\n", std::strerror(errno));
    return ExitFailure;
  }

  try {
    KelvarnSim sim(arguments.config);
    if (!arguments.linkPath.empty() && !MakeLink(arguments.linkPath, sim.SlavePath()))
      return ExitFailure;

    std::cout << sim.SlavePath() << '\n' << std::flush;
    if (!std::cout) {
      std::fprintf(stderr, "kelvarn-sim: cannot write the terminal's path to standard output\n");
    } else {
      int signal = 0;
      if (const int code = ::sigwait(&stopSignals, &signal); code != 0) {
        std::fprintf(stderr, "kelvarn-sim: sigwait: %s\n", std::strerror(code));
      }
    }
    if (!arguments.linkPath.empty()) RemoveLink(arguments.linkPath, sim.SlavePath());
    return std::cout ? 0 : ExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return ExitFailure;
  }
}
