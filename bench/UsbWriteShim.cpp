// bench-usb-write-model.so, preloaded (LD_PRELOAD) into a sender: a model of how a USB
// serial adapter completes writes. The host moves what a program writes to the adapter only
// in the next USB frame, one every millisecond, and a synchronous write returns when its
// transfer is done: each write call to the terminal waits for the next 1 ms tick of the
// monotonic clock, hands its bytes over then, and returns. However few bytes a call carries,
// it costs up to a millisecond; a whole frame in one call costs it once.
//
// Only writes to terminals are held; files, pipes and the rest go straight through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

constexpr std::int64_t TickNanos = 1'000'000;

WriteFunction RealWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  return real;
}

// The caller's errno survives the look: isatty sets it for everything that is no terminal.
bool IsTerminal(int fd) {
  const int saved = errno;
  const bool terminal = ::isatty(fd) == 1;
  errno = saved;
  return terminal;
}

void SleepUntilNextTick() {
  const int saved = errno;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t nanos = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  const std::int64_t tick = (nanos / TickNanos + 1) * TickNanos;
  const timespec until{static_cast<time_t>(tick / 1'000'000'000),
                       static_cast<long>(tick % 1'000'000'000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  errno = saved;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  const WriteFunction real = RealWrite();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (IsTerminal(fd)) SleepUntilNextTick();
  return real(fd, data, size);
}
