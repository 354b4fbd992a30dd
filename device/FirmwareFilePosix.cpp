#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/FileError.h"
#include "device/FileErrno.h"
#include "device/FirmwareFile.h"

namespace {

[[noreturn]] void RaiseErrno() { throw FileError(FileErrorCodeFromErrno(errno)); }

FirmwarePath KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FirmwarePath::Missing;
  if (!S_ISREG(info.st_mode)) return FirmwarePath::Special;
  return info.st_size > 0 ? FirmwarePath::File : FirmwarePath::Empty;
}

}  // namespace

FirmwarePath CheckFirmwarePath(const std::string& path) {
  // stat follows links: a link to a file is the file.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FirmwarePath::Missing;
  return KindOf(info);
}

FirmwareFile::FirmwareFile(const std::string& path) {
  // Non-blocking so that a FIFO without a writer cannot hang the open.
  const int fd = OpenRetryingInterrupts(
      [&path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) RaiseErrno();
  handle_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ReleaseHandle();
    throw FileError(FileErrorCodeFromErrno(error));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ReleaseHandle();
    throw FileError(FileErrorCodeFromErrno(error));
  }
  kind_ = KindOf(info);
  size_ = info.st_size;
}

std::size_t FirmwareFile::ReadChunk(std::size_t wanted) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), chunk_.data(), wanted);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) RaiseErrno();
  }
}

void FirmwareFile::Rewind() {
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) RaiseErrno();
}

void FirmwareFile::ReleaseHandle() noexcept {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));  // read-only: nothing a failed close could lose
  handle_ = -1;
}
