#include <cerrno>

#include "device/FileErrno.h"

int FileErrorCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 2;  // File not found
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return 3;  // Invalid filename
    case EMFILE:
    case ENFILE:
      return 4;  // Too many open files
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;  // File access denied
    default:
      return ErrnoCodeBase + error;
  }
}

int OpenRetryingInterrupts(const std::function<int()>& open) {
  int fd;
  do {
    fd = open();
  } while (fd < 0 && errno == EINTR);
  return fd;
}
