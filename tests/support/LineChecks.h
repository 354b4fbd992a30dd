// What goes over the line, checked on the device's side: one body for each check, run
// against the serial module called directly (tests/serial) and through kelvarn-probe, natively
// and as the Windows build under Wine (tests/wine).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "sim/KelvarnSim.h"

// The loader's end of the line, however it is driven.
class LineDriver {
 public:
  virtual ~LineDriver() = default;
  virtual void SendCommand(const std::string& text) = 0;  // ComSendCommand
  virtual bool WriteByte(std::uint8_t byte) = 0;          // ComWriteByte
  virtual std::optional<std::uint8_t> ReadByte() = 0;     // ComReadByte; nothing when it fails
};

inline constexpr std::chrono::milliseconds LineHangLimit{5000};

inline std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// A device that answers no line at all, whatever the bytes make of one.
inline SimConfig SilentDevice() {
  SimConfig config;
  config.delays.clear();
  config.otherReply = std::string();
  config.unanswered = {SimCommand::Id,    SimCommand::Version, SimCommand::BootStart,
                       SimCommand::Erase, SimCommand::Receive, SimCommand::Other};
  return config;
}

// The settings of the tty itself, as another descriptor of the slave sees them, once the
// port is open: raw, 115200 baud, 8N1, no flow control.
inline void ExpectRawLineSettings(const std::string& slavePath) {
  const int other = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  termios held{};
  ASSERT_EQ(::tcgetattr(other, &held), 0);
  ::close(other);

  EXPECT_EQ(cfgetospeed(&held), B115200);
  EXPECT_EQ(cfgetispeed(&held), B115200);
  EXPECT_EQ(held.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(held.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(held.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(held.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(held.c_oflag & OPOST, 0u);
}

// A command goes out as its text and a CR, nothing more.
inline void ExpectCommandOnTheWire(KelvarnSim& sim, LineDriver& line, const std::string& text) {
  line.SendCommand(text);
  ASSERT_TRUE(sim.WaitForBytes(text.size() + 1, LineHangLimit));
  // Anything more would have come by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.Received(), text + "\r");
}

// Every byte value goes out as it is; the device must be a SilentDevice().
inline void ExpectEveryByteGoesOutUnchanged(KelvarnSim& sim, LineDriver& line) {
  const std::string bytes = AllByteValues();
  for (const char byte : bytes) ASSERT_TRUE(line.WriteByte(static_cast<std::uint8_t>(byte)));
  ASSERT_TRUE(sim.WaitForBytes(bytes.size(), LineHangLimit));
  EXPECT_EQ(sim.Received(), bytes);
}

// Every byte value comes in as it is.
inline void ExpectEveryByteComesInUnchanged(KelvarnSim& sim, LineDriver& line) {
  const std::string bytes = AllByteValues();
  sim.Send(bytes);
  std::string got;
  while (got.size() < bytes.size()) {
    const std::optional<std::uint8_t> byte = line.ReadByte();
    if (!byte) break;
    got.push_back(static_cast<char>(*byte));
  }
  EXPECT_EQ(got, bytes);
}
