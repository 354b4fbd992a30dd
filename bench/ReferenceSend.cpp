// bench-reference-send [--byte-writes] DEVICE FILE: the least a sender of the loader's blocks
// can do, to show the ceiling this machine's pseudo-terminals allow. The file is in memory
// before the first block; each frame goes out in one write call (with --byte-writes, one
// call per byte, as the loader must); each answer is one poll and one read. The wire is the
// loader's: "$P", blocks from 0, a short last block filled with 0xFF, EOT.
//
// Exit status: 0 when the device acknowledged EOT, 1 when it did not, 2 usage or OS errors.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Its own, not device/Protocol.h's: an independent sender checks the loader's constants too.
constexpr std::uint8_t Soh = 0x01;
constexpr std::uint8_t Eot = 0x04;
constexpr std::uint8_t Ack = 0x06;
constexpr std::size_t BlockSize = 128;
constexpr int AnswerLimitMs = 200;
// The device may take its time over "$P"; only a dead device runs into this.
constexpr int ReplyLimitMs = 5000;

int Fail(const char* what) {
  std::fprintf(stderr, "bench-reference-send: %s: %s\n", what, std::strerror(errno));
  return 2;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// One byte within the limit; false on silence, hang-up or error.
bool ReadByte(int fd, int limitMs, std::uint8_t& byte) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int count = ::poll(&ready, 1, limitMs);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1;
  }
}

bool ReadFile(const char* path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<std::uint8_t, 65536> piece{};
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool byteWrites = argc == 4 && std::strcmp(argv[1], "--byte-writes") == 0;
  if (argc != 3 && !byteWrites) {
    std::fprintf(stderr, "usage: bench-reference-send [--byte-writes] DEVICE FILE\n");
    return 2;
  }
  const char* device = argv[argc - 2];
  const char* path = argv[argc - 1];
  std::vector<std::uint8_t> file;
  if (!ReadFile(path, file)) return Fail(path);

  const int fd = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(device);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return Fail("tcgetattr");
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetspeed(&settings, B115200) != 0 || ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    return Fail("tcsetattr");
  }
  if (::tcflush(fd, TCIOFLUSH) != 0) return Fail("tcflush");

  const std::uint8_t receive[] = {'$', 'P', '\r'};
  if (!WriteAll(fd, receive, sizeof receive)) return Fail("write");
  std::string reply;
  std::uint8_t byte = 0;
  while (ReadByte(fd, ReplyLimitMs, byte) && byte != '\r') reply.push_back(static_cast<char>(byte));
  if (reply != "OK") {
    std::fprintf(stderr, "bench-reference-send: \"$P\" answered with \"%s\"\n", reply.c_str());
    return 1;
  }

  std::array<std::uint8_t, 3 + BlockSize + 1> frame{};
  std::uint8_t number = 0;
  for (std::size_t at = 0; at < file.size(); at += BlockSize, ++number) {
    frame[0] = Soh;
    frame[1] = number;
    frame[2] = static_cast<std::uint8_t>(~number);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < BlockSize; ++i) {
      const std::uint8_t data = at + i < file.size() ? file[at + i] : 0xFF;
      frame[3 + i] = data;
      sum = static_cast<std::uint8_t>(sum + data);
    }
    frame[3 + BlockSize] = sum;
    if (byteWrites) {
      for (const std::uint8_t& one : frame) {
        if (!WriteAll(fd, &one, 1)) return Fail("write");
      }
    } else if (!WriteAll(fd, frame.data(), frame.size())) {
      return Fail("write");
    }
    if (!ReadByte(fd, AnswerLimitMs, byte) || byte != Ack) {
      std::fprintf(stderr, "bench-reference-send: block %zu not acknowledged\n", at / BlockSize);
      return 1;
    }
  }

  if (!WriteAll(fd, &Eot, 1)) return Fail("write");
  if (!ReadByte(fd, AnswerLimitMs, byte) || byte != Ack) {
    std::fprintf(stderr, "bench-reference-send: EOT not acknowledged\n");
    return 1;
  }
  return ::close(fd) == 0 ? 0 : Fail("close");
}
