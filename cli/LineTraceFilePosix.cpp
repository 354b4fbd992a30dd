// The trace file on POSIX: 0600 from its creation. A trace that is already there is reused
// only after it has been narrowed to its owner, and is emptied only then, so that nothing of
// this run is ever written into a file others may open from now on. Whoever does not own it
// cannot narrow it and is refused, rather than writing into a file others can read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/LineTraceFile.h"

namespace {

std::FILE* Refused(int fd, std::string& problem) {
  problem = std::strerror(errno);
  (void)::close(fd);  // the error above is the one to tell
  return nullptr;
}

}  // namespace

std::FILE* OpenTraceFile(const std::string& path, std::string& problem) {
  constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;
  // No O_TRUNC: the file is emptied only once it is known to be the owner's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, OwnerOnly);
  if (fd < 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Refused(fd, problem);
  // A terminal, a pipe or /dev/null is written as it is: it has no content to empty, and
  // its mode is not ours to change.
  if (S_ISREG(status.st_mode)) {
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, OwnerOnly) != 0) {
      return Refused(fd, problem);
    }
    if (::ftruncate(fd, 0) != 0) return Refused(fd, problem);
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) return Refused(fd, problem);
  return file;
}
