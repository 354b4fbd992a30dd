#include "sim/SimPty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

std::string OsErrorText(const std::string& step, int code) {
  return "kelvarn-sim: cannot set up a pseudo-terminal: " + step + ": " + std::strerror(code);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);  // nothing to be done about a failing close of our own descriptor
  fd = -1;
}

timespec ToTimespec(std::chrono::nanoseconds timeout) {
  if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec interval{};
  interval.tv_sec = static_cast<time_t>(seconds.count());
  interval.tv_nsec = static_cast<long>((timeout - seconds).count());
  return interval;
}

}  // namespace

SimPty::SimPty() {
  // Each step undoes the earlier ones when it fails: a half-made pty must not leak.
  const auto fail = [this](const std::string& step) {
    const int code = errno;
    CloseIfOpen(master_);
    CloseIfOpen(keeper_);
    CloseIfOpen(wakeRead_);
    CloseIfOpen(wakeWrite_);
    throw std::runtime_error(OsErrorText(step, code));
  };

  // 1. The master, non-blocking so the serving thread never stalls on a full line.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("posix_openpt");
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl O_NONBLOCK");

  // 2. The slave, unlocked and named.
  if (::grantpt(master_) != 0) fail("grantpt");
  if (::unlockpt(master_) != 0) fail("unlockpt");
  std::array<char, 128> name{};
  if (const int code = ::ptsname_r(master_, name.data(), name.size()); code != 0) {
    errno = code;
    fail("ptsname_r");
  }
  slavePath_ = name.data();

  // 3. Our own slave descriptor: while it is open the master never sees the line hang up
  //    when the loader closes the port and opens it again.
  keeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keeper_ < 0) fail("open " + slavePath_);

  // 4. A raw 8-bit line at 115200: no echo, no line editing, no CR/LF translation.
  termios settings{};
  if (::tcgetattr(keeper_, &settings) != 0) fail("tcgetattr");
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) {
    fail("cfsetspeed");
  }
  if (::tcsetattr(keeper_, TCSANOW, &settings) != 0) fail("tcsetattr");

  // 5. A pipe that wakes the serving thread at once (shutdown, a new configuration).
  std::array<int, 2> wake{};
  if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
}

SimPty::~SimPty() {
  CloseMaster();
  CloseIfOpen(keeper_);
  CloseIfOpen(wakeRead_);
  CloseIfOpen(wakeWrite_);
}

SimPty::Events SimPty::Wait(std::chrono::nanoseconds timeout, bool wantWrite) {
  std::array<pollfd, 2> fds{};
  fds[0] = {wakeRead_, POLLIN, 0};
  nfds_t count = 1;
  {
    std::lock_guard lock(mutex_);
    if (master_ >= 0) {
      fds[1] = {master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
      count = 2;
    }
  }
  const timespec interval = ToTimespec(timeout);
  Events events;
  const int ready = ::ppoll(fds.data(), count, &interval, nullptr);
  if (ready < 0) {
    // EINTR is a normal early return; anything else must not turn into a spin.
    if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return events;
  }
  if (fds[0].revents & POLLIN) {
    std::array<char, 64> drain{};
    while (::read(wakeRead_, drain.data(), drain.size()) > 0) {
    }
    events.woken = true;
  }
  if (count == 2) {
    events.readable = (fds[1].revents & POLLIN) != 0;
    events.writable = (fds[1].revents & POLLOUT) != 0;
    // A hang-up without data would wake us again at once: slow down instead of spinning.
    if (!events.readable && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return events;
}

bool SimPty::WakeOnTime() { return ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; }

void SimPty::Wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

std::string SimPty::Read() {
  std::lock_guard lock(mutex_);
  std::string bytes;
  if (master_ < 0) return bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: drained. EIO: no slave open at the moment. Either way, nothing more now.
      return bytes;
    }
  }
}

std::size_t SimPty::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (master_ < 0) return std::string_view::npos;
  if (bytes.empty()) return 0;
  for (;;) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::string_view::npos;
  }
}

bool SimPty::WriteAll(std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    const std::size_t written = Write(bytes);
    if (written == std::string_view::npos) return false;
    bytes.remove_prefix(written);
    if (bytes.empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The loader is not reading: wait a little for room rather than spin.
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      fd = master_;
    }
    if (fd < 0) return false;
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, 10) < 0 && errno != EINTR) return false;
  }
  return true;
}

void SimPty::CloseMaster() {
  std::lock_guard lock(mutex_);
  CloseIfOpen(master_);
}

bool SimPty::MasterOpen() const {
  std::lock_guard lock(mutex_);
  return master_ >= 0;
}
