// The acm function's tty carried to the line. The gadget's tty is hung up when the UDC is
// unbound; it is opened again only once the UDC is configured, so that nothing the line
// sends while unplugged waits in the tty for the next host.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/vm/gadget/Gadget.h"

namespace gadget {
namespace {

using namespace std::chrono_literals;

bool Configured(const std::string& udc) {
  std::ifstream state("/sys/class/udc/" + udc + "/state");
  std::string word;
  return static_cast<bool>(state >> word) && word == "configured";
}

// A raw tty: the gadget side must not echo, translate or signal on what the host sends.
int OpenRaw(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies what one side has to the other; false when the tty has gone.
bool CarryOnce(int line, int tty) {
  pollfd fds[2] = {{line, POLLIN, 0}, {tty, POLLIN, 0}};
  if (::poll(fds, 2, 200) < 0) return errno == EINTR;
  char buffer[4096];
  if ((fds[0].revents & POLLIN) != 0) {
    const ssize_t got = ::read(line, buffer, sizeof buffer);
    if (got > 0 && !WriteAll(tty, buffer, static_cast<std::size_t>(got))) return false;
  }
  if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t got = ::read(tty, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && errno == EINTR;
    if (!WriteAll(line, buffer, static_cast<std::size_t>(got))) std::perror("kelvarn-gadget: line");
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

int RelayTty(const std::string& tty, const std::string& line, const std::string& udc) {
  const int lineFd = ::open(line.c_str(), O_RDWR | O_CLOEXEC);
  if (lineFd < 0) {
    std::fprintf(stderr, "kelvarn-gadget: %s: %s\n", line.c_str(), std::strerror(errno));
    return 1;
  }
  char discard[4096];
  for (;;) {
    if (!Configured(udc)) {
      // Unplugged: what the line says now has no cable to go down.
      pollfd fd{lineFd, POLLIN, 0};
      if (::poll(&fd, 1, 50) > 0 && ::read(lineFd, discard, sizeof discard) < 0) {
        std::this_thread::sleep_for(50ms);
      }
      continue;
    }
    const int ttyFd = OpenRaw(tty);
    if (ttyFd < 0) {
      std::this_thread::sleep_for(50ms);
      continue;
    }
    while (CarryOnce(lineFd, ttyFd)) {
    }
    ::close(ttyFd);
  }
}

int ShowLowLatency(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kelvarn-gadget: %s: %s\n", tty.c_str(), std::strerror(errno));
    return 1;
  }
  serial_struct settings{};
  const int result = ::ioctl(fd, TIOCGSERIAL, &settings);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    std::printf("TIOCGSERIAL: %s\n", std::strerror(error));
    return 0;
  }
  std::printf("%slow_latency\n", (settings.flags & ASYNC_LOW_LATENCY) != 0 ? "" : "-");
  return 0;
}

}  // namespace gadget
