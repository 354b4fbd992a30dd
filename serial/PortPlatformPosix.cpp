// The serial platform on POSIX (Linux): a port is a tty device path, driven through
// termios, poll() and plain read/write.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "serial/ModeString.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortPlatform.h"

namespace {

struct PosixLine : PortPlatform::LineState {
  termios settings{};   // what the port was opened with (the DCB of Windows)
  int readLimitMs = 0;  // how long a one-byte read waits for its byte, from the time-outs
};

// Every LineState this platform is handed is one it made.
PosixLine& Own(PortPlatform::LineState& line) { return static_cast<PosixLine&>(line); }

// Where an errno came from; the same number means different things at different steps.
enum class Step { Open, Settings, Transfer };

// The one place where errno becomes the program's error.
void Decode(int code, Step step, ComError& error) {
  error.osCode = code;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      error.kind = ComErrorKind::NotFound;
      return;
    case ENXIO:
    case ENODEV:
    case EIO:
      // No hardware behind the node when opening; hardware gone once it was open.
      error.kind = step == Step::Open ? ComErrorKind::NotFound : ComErrorKind::Gone;
      return;
    case EACCES:
    case EPERM:
    case EROFS:
      error.kind = ComErrorKind::AccessDenied;
      return;
    case EBUSY:
    case EWOULDBLOCK:
      error.kind = ComErrorKind::Busy;
      return;
    case ENOTTY:
    case EISDIR:
      error.kind = ComErrorKind::NotSerial;
      return;
    default:
      error.kind = step == Step::Settings ? ComErrorKind::SettingsRefused : ComErrorKind::Other;
      return;
  }
}

bool Fail(Step step, ComError& error) {
  Decode(errno, step, error);
  return false;
}

bool FailWith(ComErrorKind kind, ComError& error) {
  error.kind = kind;
  error.osCode = 0;
  return false;
}

// The window's ports COM1..COM8, each of which a setting may map to a device path.
constexpr int WindowPorts = 8;

int Descriptor(ComHandle handle) { return static_cast<int>(handle); }

// Releases a descriptor abandoned after an earlier failure, which is what the caller
// reports; Linux releases the descriptor even when close complains.
void Abandon(int fd) { static_cast<void>(::close(fd)); }

std::optional<speed_t> SpeedFor(std::uint32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    case 2500000:
      return B2500000;
    case 3000000:
      return B3000000;
    case 3500000:
      return B3500000;
    case 4000000:
      return B4000000;
    default:
      return std::nullopt;
  }
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// The termios record for a mode, built from zero like a DCB: raw 8-bit I/O with no echo,
// no line editing, no CR/LF translation and no flow control, because the device speaks
// bytes and CR alone ends its lines. False when termios cannot express the mode.
bool BuildSettings(const LineMode& mode, termios& settings) {
  std::memset(&settings, 0, sizeof settings);
  const auto speed = SpeedFor(mode.baud);
  if (!speed) return false;

  // termios knows 1.5 stop bits only as CSTOPB with 5 data bits, and Windows allows 1.5
  // only with 5 and 2 only with 6 to 8: keep to what both can do.
  const bool fiveBits = mode.dataBits == 5;
  if (mode.stopBits == ModeStopBits::OneAndHalf && !fiveBits) return false;
  if (mode.stopBits == ModeStopBits::Two && fiveBits) return false;

  // HUPCL: DTR and RTS drop when the port closes, as Windows drivers drop them.
  settings.c_cflag = SizeFlag(mode.dataBits) | CREAD | CLOCAL | HUPCL;
  if (mode.stopBits != ModeStopBits::One) settings.c_cflag |= CSTOPB;
  switch (mode.parity) {
    case ModeParity::None:
      break;
    case ModeParity::Even:
      settings.c_cflag |= PARENB;
      break;
    case ModeParity::Odd:
      settings.c_cflag |= PARENB | PARODD;
      break;
    case ModeParity::Mark:
      settings.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case ModeParity::Space:
      settings.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (mode.parity != ModeParity::None) settings.c_iflag |= INPCK;

  // One byte at a time, blocking; poll() before each read gives the time-out.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return cfsetispeed(&settings, *speed) == 0 && cfsetospeed(&settings, *speed) == 0;
}

// Whether the driver holds what was asked for; drivers drop what they cannot do silently.
bool SameSettings(const termios& wanted, const termios& actual) {
  constexpr tcflag_t controlBits =
      CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CREAD | CLOCAL | CRTSCTS;
  constexpr tcflag_t inputBits = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                 IGNCR | ICRNL | IXON | IXOFF | IXANY;
  constexpr tcflag_t localBits = ISIG | ICANON | ECHO | ECHONL | IEXTEN;
  return (wanted.c_cflag & controlBits) == (actual.c_cflag & controlBits) &&
         (wanted.c_iflag & inputBits) == (actual.c_iflag & inputBits) &&
         (wanted.c_lflag & localBits) == (actual.c_lflag & localBits) &&
         (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) &&
         cfgetispeed(&wanted) == cfgetispeed(&actual) &&
         cfgetospeed(&wanted) == cfgetospeed(&actual) && wanted.c_cc[VMIN] == actual.c_cc[VMIN] &&
         wanted.c_cc[VTIME] == actual.c_cc[VTIME];
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A USB adapter holds what the device sends until its latency timer runs out (16 ms on
// FTDI chips): each ACK late by that much. Drivers that know better take ASYNC_LOW_LATENCY.
// One that refuses, or a pseudo-terminal that has no such settings, changes nothing: the
// port works as before, only slower, so a refusal is no failure.
void AskForLowLatency(int fd) {
  serial_struct settings{};
  if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) return;
  if ((settings.flags & ASYNC_LOW_LATENCY) != 0) return;
  settings.flags |= ASYNC_LOW_LATENCY;
  static_cast<void>(::ioctl(fd, TIOCSSERIAL, &settings));
}

bool ClosePort(int fd, ComError& error) {
  // A pseudo-terminal keeps its exclusive flag while its master lives on; clear it so the
  // next open by a user who is not root works. A hung-up tty may refuse: nothing is lost,
  // the close below still releases the lock.
  static_cast<void>(::ioctl(fd, TIOCNXCL));
  // The descriptor is released even when close reports an error: never retry.
  if (::close(fd) != 0) return Fail(Step::Transfer, error);
  return true;
}

class PosixPlatform : public PortPlatform {
 public:
  std::unique_ptr<LineState> NewLineState() override { return std::make_unique<PosixLine>(); }
  ComHandle Open(const std::string& device, LineState& line, ComError& error) override;
  bool ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                 ComError& error) override;
  bool ApplyTimeouts(LineState& line, ComHandle handle, const ComTimeoutValues& timeouts,
                     ComError& error) override;
  bool Purge(LineState& line, ComHandle handle, ComError& error) override;
  bool ReadByte(LineState& line, ComHandle handle, std::uint8_t& value, ComError& error) override;
  bool Write(LineState& line, ComHandle handle, const std::uint8_t* data, std::size_t size,
             std::size_t& taken, ComError& error) override;
  bool Close(LineState& line, ComHandle handle, ComError& error) override;
  std::string ErrorHint(const ComError& error) const override;
};

ComHandle PosixPlatform::Open(const std::string& path, LineState&, ComError& error) {
  // Non-blocking, so that a line without carrier cannot hang the open.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(Step::Open, error);
    return ComClosedHandle;
  }

  if (!::isatty(fd)) {
    error.kind = ComErrorKind::NotSerial;
    error.osCode = errno;
    Abandon(fd);
    return ComClosedHandle;
  }

  // Exclusive: flock turns away anyone else who asks for the lock, root included; TIOCEXCL
  // turns away every later open of the tty except root's. The lock goes first: the tty's
  // exclusive flag is shared, and a loser must not touch the winner's.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    Fail(Step::Open, error);
    Abandon(fd);
    return ComClosedHandle;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    Fail(Step::Open, error);
    Abandon(fd);
    return ComClosedHandle;
  }

  AskForLowLatency(fd);
  // The FTDI driver keeps its own timer beside the flag, settable only through sysfs.
  static_cast<void>(LowerLatencyTimer(LatencyTimerFile(path)));

  // From here on I/O is synchronous: writes wait until the driver has taken every byte.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Fail(Step::Open, error);
    ComError ignored;
    ClosePort(fd, ignored);
    return ComClosedHandle;
  }
  return fd;
}

bool PosixPlatform::ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                              ComError& error) {
  const auto parsed = ParseModeString(mode);
  if (!parsed) return FailWith(ComErrorKind::BadMode, error);

  termios& settings = Own(line).settings;
  if (!BuildSettings(*parsed, settings)) return FailWith(ComErrorKind::SettingsRefused, error);

  const int fd = Descriptor(handle);
  int result;
  do {
    result = ::tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Fail(Step::Settings, error);

  // tcsetattr succeeds when any part of the request was taken: read back what holds.
  termios actual;
  if (::tcgetattr(fd, &actual) != 0) return Fail(Step::Settings, error);
  if (!SameSettings(settings, actual)) return FailWith(ComErrorKind::SettingsRefused, error);
  return true;
}

bool PosixPlatform::ApplyTimeouts(LineState& line, ComHandle handle,
                                  const ComTimeoutValues& timeouts, ComError& error) {
  // Every read asks for one byte.
  const std::uint64_t limit =
      std::uint64_t{timeouts.ReadTotalTimeoutMultiplier} * 1 + timeouts.ReadTotalTimeoutConstant;
  if (limit > static_cast<std::uint64_t>(INT_MAX)) {
    return FailWith(ComErrorKind::SettingsRefused, error);
  }
  // Writes have no time-out of their own here: a blocking write returns when the driver
  // has taken the bytes, which is what zero write time-outs ask for.
  termios current;
  if (::tcgetattr(Descriptor(handle), &current) != 0) return Fail(Step::Settings, error);
  Own(line).readLimitMs = static_cast<int>(limit);
  return true;
}

bool PosixPlatform::Purge(LineState&, ComHandle handle, ComError& error) {
  if (::tcflush(Descriptor(handle), TCIOFLUSH) != 0) return Fail(Step::Transfer, error);
  return true;
}

bool PosixPlatform::ReadByte(LineState& line, ComHandle handle, std::uint8_t& value,
                             ComError& error) {
  const int fd = Descriptor(handle);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(Own(line).readLimitMs);
  while (true) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, MillisecondsUntil(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(Step::Transfer, error);
    }
    if (ready == 0) return FailWith(ComErrorKind::TimedOut, error);
    // A hung-up line stays "ready" for ever: report it at once, so nobody waits on it.
    if ((waiting.revents & (POLLHUP | POLLERR)) != 0) return FailWith(ComErrorKind::Gone, error);
    if ((waiting.revents & POLLNVAL) != 0) {
      error.kind = ComErrorKind::Other;
      error.osCode = EBADF;
      return false;
    }

    std::uint8_t byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(Step::Transfer, error);
    }
    // End of file on a tty: it has been hung up.
    if (got == 0) return FailWith(ComErrorKind::Gone, error);
    value = byte;
    return true;
  }
}

bool PosixPlatform::Write(LineState&, ComHandle handle, const std::uint8_t* data, std::size_t size,
                          std::size_t& taken, ComError& error) {
  const int fd = Descriptor(handle);
  ssize_t put;
  do {
    put = ::write(fd, data, size);
  } while (put < 0 && errno == EINTR);
  if (put < 0) return Fail(Step::Transfer, error);
  // A tty that takes nothing of a non-empty write will not take more on retry.
  if (put == 0 && size > 0) return FailWith(ComErrorKind::Gone, error);
  taken = static_cast<std::size_t>(put);
  return true;
}

bool PosixPlatform::Close(LineState&, ComHandle handle, ComError& error) {
  return ClosePort(Descriptor(handle), error);
}

std::string PosixPlatform::ErrorHint(const ComError& error) const {
  switch (error.kind) {
    case ComErrorKind::AccessDenied:
      return ": join the dialout group";
    case ComErrorKind::NotFound: {
      for (int port = 1; port <= WindowPorts; ++port) {
        if (SystemPortDevice(port) == error.device) {
          return " (set KELVARN_COM" + std::to_string(port) + " to the device path)";
        }
      }
      return " (set KELVARN_COMn to the device path)";
    }
    case ComErrorKind::Other:
    case ComErrorKind::SettingsRefused:
      if (error.osCode != 0) return std::string(": ") + std::strerror(error.osCode);
      return {};
    default:
      return {};
  }
}

}  // namespace

PortPlatform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

std::string SystemPortDevice(int number) {
  const std::string variable = "KELVARN_COM" + std::to_string(number);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}
