#include "sim/SimBlocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::uint8_t BlockChecksum(std::string_view data) {
  std::uint8_t sum = 0;
  for (const char c : data) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  return sum;
}

SimFrame ParseFrame(std::string_view bytes, std::uint8_t expectedNumber) {
  SimFrame frame;
  if (bytes.size() != FrameSize) return frame;
  frame.number = static_cast<std::uint8_t>(bytes[1]);
  frame.complement = static_cast<std::uint8_t>(bytes[2]);
  const std::string_view data = bytes.substr(3, BlockDataSize);
  std::transform(data.begin(), data.end(), frame.data.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
  frame.checksum = static_cast<std::uint8_t>(bytes[3 + BlockDataSize]);
  frame.valid = static_cast<std::uint8_t>(bytes[0]) == Soh && frame.number == expectedNumber &&
                frame.complement == static_cast<std::uint8_t>(~frame.number) &&
                frame.checksum == BlockChecksum(data);
  return frame;
}

std::string WriteImageFile(const std::string& path, std::string_view image) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  while (!image.empty()) {
    const ssize_t written = ::write(fd, image.data(), image.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string why = written < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      return why;
    }
    image.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}
