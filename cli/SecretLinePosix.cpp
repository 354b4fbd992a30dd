// The access code typed on a POSIX terminal: echo off while it is typed, and back on
// whatever happens, so that the digits never stand on the screen or in a scrollback.
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "cli/Flash.h"

namespace {

bool ReadLine(std::string& line) {
  line.clear();
  if (!std::getline(std::cin, line)) return !line.empty();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool ReadSecretLine(std::string& line, std::ostream& prompt) {
  if (::isatty(STDIN_FILENO) != 1) return ReadLine(line);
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
  // Echo off before the prompt: TCSAFLUSH drops what was typed ahead, so a code typed
  // after the prompt must find the echo already off, or it would be thrown away.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    prompt << "The terminal cannot hide what is typed; give the code on standard input\n";
    return false;
  }
  prompt << "Access code (six digits): " << std::flush;
  const bool got = ReadLine(line);
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved) != 0) {
    prompt << "The terminal's echo could not be turned back on (stty echo does)\n";
  }
  return got;
}
