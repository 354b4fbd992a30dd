// Things in the file system that are no regular file, for the firmware-path checks. A
// failure to make one fails the test that asked for it.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// A named pipe at the path; the path.
inline std::string MakeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0)
    ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
  return path;
}

// A socket file at the path, left behind its closed socket as a daemon's is; the path.
inline std::string MakeSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "socket " << path << ": " << std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  return path;
}
