// A regular file, of some length, that this process may not open for reading.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tests/support/TempFiles.h"

// For a user, a file of theirs with every permission taken away. Root reads such a file all
// the same, so for root it is a write-only attribute of sysfs, whose reads the kernel refuses
// to everyone. Nothing where neither is to be had.
inline std::optional<std::string> UnreadableFile(const TempDir& dir) {
  const auto refused = [](const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
      return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    return fd < 0 && errno == EACCES;
  };
  if (::geteuid() != 0) {
    const std::string path = dir.File("locked.bin", "firmware");
    if (::chmod(path.c_str(), 0) == 0 && refused(path)) return path;
    return std::nullopt;
  }
  for (const char* path :
       {"/sys/bus/pci/rescan", "/sys/bus/platform/drivers_probe", "/sys/bus/cpu/uevent"}) {
    if (refused(path)) return std::string(path);
  }
  return std::nullopt;
}

inline constexpr const char* NoUnreadableFile =
    "no file here that this process may not read (root, and no write-only sysfs attribute)";
