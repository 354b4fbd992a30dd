// The attempt log on POSIX: O_APPEND puts each write at the file's end as one piece, also
// when other processes append to the same file; fsync makes a record outlive a power cut.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/AttemptLog.h"

namespace {

// The path with its links resolved; the name itself when it cannot be.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

std::intptr_t OpenLogFile(const std::string& path, std::string& problem) {
  // Readable by others as a file of the user's usually is: it holds no secret.
  constexpr mode_t Mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, Mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  return fd;
}

bool WriteLogLine(std::intptr_t handle, const std::string& line, std::string& problem) {
  const int fd = static_cast<int>(handle);
  std::size_t done = 0;
  while (done < line.size()) {
    // A regular file takes the whole line at once; only a full disk or a signal in the
    // middle leaves a rest, which goes after it rather than being lost.
    const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      problem = std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // A pipe or terminal cannot be synced (EINVAL): it has nothing to keep.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    problem = std::strerror(errno);
    return false;
  }
  return true;
}

void CloseLogFile(std::intptr_t handle) noexcept {
  (void)::close(static_cast<int>(handle));  // every line was synced when it was written
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool SameDevice(const std::string& a, const std::string& b) {
  return a == b || RealPath(a) == RealPath(b);
}
