// The access code typed on a POSIX terminal: echo off while it is typed, and back on
// whatever happens, so that the digits never stand on the screen or in a scrollback.
//
// Ctrl-Z and fg are the shell's, not ours: on the stop the terminal goes back to what the
// shell gave us, on the continue the echo goes off again, as long as the terminal is ours.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>

#include "cli/Flash.h"

namespace {

// The settings to put back from a signal handler, and those that hide what is typed: both
// written before the handlers go in.
termios SettingsToRestore{};
termios SettingsWhileTyped{};

// Only the foreground may set the terminal: a background job that tried would be stopped
// (SIGTTOU), and would change the settings of the shell that has it meanwhile. A terminal
// that is not our controlling one has no foreground to ask about, and no one but us reads it.
bool TerminalIsOurs() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == ::getpgrp();
}

// TCSAFLUSH: the digits typed so far are thrown away, or the shell would read them as its
// next command once we are gone or stopped.
void PutTheTerminalBack() {
  if (TerminalIsOurs()) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SettingsToRestore);
}

void RestoreAndEnd(int number) {
  // Every call here is async-signal-safe, and a handler has no one to tell of a failure.
  // The signal, raised again with its default action, ends the command as it would have
  // without us.
  PutTheTerminalBack();
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void RestoreAndStop(int number) {
  const int savedErrno = errno;
  PutTheTerminalBack();
  // Stopped by the default action, which takes effect as soon as the signal, blocked while
  // its handler runs, is let through; the handler goes back in once we are continued.
  struct sigaction ours {};
  ::sigaction(number, nullptr, &ours);
  ::signal(number, SIG_DFL);
  ::raise(number);
  sigset_t stop;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::sigaction(number, &ours, nullptr);
  errno = savedErrno;
}

void HideAgainOnContinue(int) {
  const int savedErrno = errno;
  // Continued in the background (bg), the terminal is the shell's: it is left alone until
  // we are brought to the foreground, which continues us again.
  if (TerminalIsOurs()) ::tcsetattr(STDIN_FILENO, TCSANOW, &SettingsWhileTyped);
  errno = savedErrno;
}

struct Handling {
  int number;
  void (*handler)(int);
};

// What stops or ends the command while the code is typed, and the continue after a stop.
// (A background read stops on SIGTTIN with the terminal already put back at the stop
// before it, or never taken: nothing to do there.)
constexpr std::array<Handling, 6> Handlers{{{SIGINT, RestoreAndEnd},
                                            {SIGQUIT, RestoreAndEnd},
                                            {SIGHUP, RestoreAndEnd},
                                            {SIGTERM, RestoreAndEnd},
                                            {SIGTSTP, RestoreAndStop},
                                            {SIGCONT, HideAgainOnContinue}}};

// The handlers for as long as the echo is off, the earlier ones back afterwards.
class EchoGuard {
 public:
  EchoGuard(const termios& saved, const termios& quiet) {
    SettingsToRestore = saved;
    SettingsWhileTyped = quiet;
    for (std::size_t i = 0; i < Handlers.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = Handlers[i].handler;
      ::sigemptyset(&action.sa_mask);
      // A stop and a continue must not end the read of the code: it goes on afterwards.
      action.sa_flags = SA_RESTART;
      // A signal the shell ignores (nohup, a shell without job control) stays ignored.
      installed_[i] = ::sigaction(Handlers[i].number, nullptr, &earlier_[i]) == 0 &&
                      earlier_[i].sa_handler != SIG_IGN &&
                      ::sigaction(Handlers[i].number, &action, nullptr) == 0;
    }
  }
  ~EchoGuard() {
    for (std::size_t i = 0; i < Handlers.size(); ++i) {
      if (installed_[i]) ::sigaction(Handlers[i].number, &earlier_[i], nullptr);
    }
  }
  EchoGuard(const EchoGuard&) = delete;
  EchoGuard& operator=(const EchoGuard&) = delete;

 private:
  std::array<struct sigaction, Handlers.size()> earlier_{};
  std::array<bool, Handlers.size()> installed_{};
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
    const EchoGuard guard(saved, quiet);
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
