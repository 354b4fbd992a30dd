// The loader's end of a kelvarn-sim line, by plain POSIX calls: what any program opening the
// slave sees, without the serial module in between.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/KelvarnSim.h"
#include "sim/SimBlocks.h"

using namespace std::chrono_literals;
using TestClock = std::chrono::steady_clock;

// Generous: only a hang runs into it.
inline constexpr std::chrono::milliseconds ReplyLimit = 3000ms;
// How long a test listens to be sure nothing comes.
inline constexpr std::chrono::milliseconds SilenceSpan = 100ms;

class SlaveLine {
 public:
  explicit SlaveLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) Fail("open " + path);
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) Fail("tcgetattr");
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    if (::cfsetspeed(&settings, B115200) != 0 || ::tcsetattr(fd_, TCSANOW, &settings) != 0)
      Fail("tcsetattr");
  }
  ~SlaveLine() { ::close(fd_); }
  SlaveLine(const SlaveLine&) = delete;
  SlaveLine& operator=(const SlaveLine&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail("write");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Bytes up to and including the first CR; what came so far when the limit passes first.
  std::string ReadLine(std::chrono::milliseconds limit = ReplyLimit) {
    return ReadUntil([](const std::string& got) { return !got.empty() && got.back() == '\r'; },
                     limit);
  }
  // Exactly `count` bytes, or fewer when the limit passes first.
  std::string ReadCount(std::size_t count, std::chrono::milliseconds limit = ReplyLimit) {
    return ReadUntil([count](const std::string& got) { return got.size() >= count; }, limit, count);
  }
  // Everything that arrives within `span`.
  std::string ReadFor(std::chrono::milliseconds span) {
    return ReadUntil([](const std::string&) { return false; }, span);
  }
  // What is there right now, without waiting.
  std::string ReadAvailable() {
    return ReadUntil([](const std::string&) { return false; }, 0ms);
  }

  // Sends a command line and returns the reply line, CR included.
  std::string Exchange(std::string_view line) {
    Write(std::string(line) + "\r");
    return ReadLine();
  }

  enum class Outcome { Byte, Failed, TimedOut };
  // One read as the loader does it: a byte, a failure (the line is gone), or silence.
  Outcome ReadOnce(std::chrono::milliseconds limit = ReplyLimit) {
    pollfd ready{fd_, POLLIN, 0};
    const int count = ::poll(&ready, 1, static_cast<int>(limit.count()));
    if (count == 0) return Outcome::TimedOut;
    if (count < 0) Fail("poll");
    char byte = 0;
    return ::read(fd_, &byte, 1) == 1 ? Outcome::Byte : Outcome::Failed;
  }

  void Purge() {
    if (::tcflush(fd_, TCIOFLUSH) != 0) Fail("tcflush");
  }

 private:
  template <typename Done>
  std::string ReadUntil(Done done, std::chrono::milliseconds limit, std::size_t most = 0) {
    const auto deadline = TestClock::now() + limit;
    std::string got;
    while (!done(got)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
      pollfd ready{fd_, POLLIN, 0};
      const int count =
          ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) Fail("poll");
      if (count == 0) break;
      // Byte by byte where a count or a CR is awaited, so nothing past it is taken.
      char buffer[256];
      const std::size_t want = most != 0 ? most - got.size() : (limit == 0ms ? sizeof buffer : 1);
      const ssize_t read = ::read(fd_, buffer, std::min(want, sizeof buffer));
      if (read <= 0) break;  // hung up
      got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
  }

  [[noreturn]] static void Fail(const std::string& what) {
    throw std::runtime_error("slave line: " + what + ": " + std::strerror(errno));
  }

  int fd_ = -1;
};

// One frame as the loader builds it; the tweaks spoil it on purpose.
inline std::string MakeFrame(std::uint8_t number, std::string_view data, int complementError = 0,
                             int checksumError = 0) {
  std::string frame;
  frame += static_cast<char>(Soh);
  frame += static_cast<char>(number);
  frame += static_cast<char>(static_cast<std::uint8_t>(255 - number + complementError));
  frame.append(data.substr(0, BlockDataSize));
  frame.append(BlockDataSize - std::min(data.size(), BlockDataSize), '\xFF');
  frame +=
      static_cast<char>(static_cast<std::uint8_t>(BlockChecksum(frame.substr(3)) + checksumError));
  return frame;
}

inline std::string Bytes(std::initializer_list<std::uint8_t> values) {
  std::string text;
  for (const auto value : values) text += static_cast<char>(value);
  return text;
}

// The device's one-byte answers, as they come off the line.
inline const std::string AckByte(1, static_cast<char>(Ack));
inline const std::string NakByte(1, static_cast<char>(Nak));

// The device without its erase time, so that tests wait only for what they set up.
inline SimConfig QuickConfig() {
  SimConfig config;
  config.delays.clear();
  return config;
}

// A simulator and the loader's end of its line, opened once it runs.
struct SimOnLine {
  explicit SimOnLine(SimConfig config = QuickConfig())
      : sim(std::move(config)), line(sim.SlavePath()) {}
  KelvarnSim sim;
  SlaveLine line;
};
