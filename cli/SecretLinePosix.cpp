// The access code typed on a POSIX terminal: echo off while it is typed, and back on
// whatever happens, so that the digits never stand on the screen or in a scrollback.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>

#include "cli/Flash.h"

namespace {

// What ends the command while the code is typed (Ctrl-C, Ctrl-\, a closed terminal window,
// kill): each would leave the terminal without echo for the rest of the session.
constexpr std::array<int, 4> EndingSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The settings to put back from a signal handler: written before the handlers go in.
termios SettingsToRestore{};

void RestoreAndEnd(int number) {
  // All three are async-signal-safe, and a handler has no one to tell of a failure. The
  // signal, raised again with its default action, ends the command as it would have without
  // us.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &SettingsToRestore);
  ::signal(number, SIG_DFL);
  ::raise(number);
}

// The handlers for as long as the echo is off, the earlier ones back afterwards.
class EchoGuard {
 public:
  explicit EchoGuard(const termios& saved) {
    SettingsToRestore = saved;
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
      // A signal the shell ignores (nohup, a background job) stays ignored.
      installed_[i] = ::sigaction(EndingSignals[i], nullptr, &earlier_[i]) == 0 &&
                      earlier_[i].sa_handler != SIG_IGN &&
                      ::sigaction(EndingSignals[i], &action, nullptr) == 0;
    }
  }
  ~EchoGuard() {
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(EndingSignals[i], &earlier_[i], nullptr);
    }
  }
  EchoGuard(const EchoGuard&) = delete;
  EchoGuard& operator=(const EchoGuard&) = delete;

 private:
  std::array<struct sigaction, EndingSignals.size()> earlier_{};
  std::array<bool, EndingSignals.size()> installed_{};
};

}  // namespace

bool ReadSecretLine(std::string& line, std::ostream& prompt) {
  if (::isatty(STDIN_FILENO) != 1) return ReadInputLine(line);
  termios saved{};
  // A terminal whose echo cannot be switched off would show the digits: not read at all.
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    prompt << "The terminal cannot hide what is typed; give the code on standard input\n";
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The line discipline still echoes the newline, which ends the prompt's line.
  quiet.c_lflag |= ECHONL;
  bool got = false;
  {
    const EchoGuard guard(saved);
    // Echo off before the prompt: TCSAFLUSH drops what was typed ahead, so a code typed
    // after the prompt must find the echo already off, or it would be thrown away.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      prompt << "The terminal cannot hide what is typed; give the code on standard input\n";
      return false;
    }
    prompt << "Access code (six digits): " << std::flush;
    got = ReadInputLine(line);
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved) != 0) {
      prompt << "The terminal's echo could not be turned back on (stty echo does)\n";
    }
  }
  return got;
}
