// The firmware goes out in 128-byte blocks, each acknowledged before the next:
//
//   loader                                   device
//     SOH n 255-n data[128] sum  ---------->
//                                <----------  ACK      (anything else, or silence: stop)
//     ... next block, n + 1 (mod 256), the first block is 0 ...
//     EOT                        ---------->
//                                <----------  ACK      (done)
//
// A short last block is filled with 0xFF. No block is retried and EOT is sent once: the
// device sees every failure as the end of the transfer. What came after the OK to "$P" (the
// LF of a device that ends its lines with CR LF) is thrown away before block 0: only a byte
// that follows a frame can answer it.
#include <array>
#include <climits>

#include "device/FirmwareFile.h"
#include "device/ProgramSequence.h"

namespace {
constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t BlockFill = 0xFF;
// SOH, the block number and its complement come before the data.
constexpr std::size_t FrameHead = 3;

bool ReadAck(SerialPort& port) {
  std::uint8_t answer = 0;
  return port.ReadByte(answer) && answer == ACK;
}
}  // namespace

bool ProgramSequence::SendBlock() {
  const auto number = static_cast<std::uint8_t>(BlockCounter & 0xFF);
  // The whole frame in one write: through a USB adapter each write call waits for the next
  // USB frame, and 132 of them would stretch every block from 11.5 ms to over 130 ms.
  std::array<std::uint8_t, FrameHead + BlockSize + 1> frame;
  frame[0] = SOH;
  frame[1] = number;
  frame[2] = static_cast<std::uint8_t>(~number);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < BlockSize; ++i) {
    frame[FrameHead + i] = BlockBuffer[i];
    sum = static_cast<std::uint8_t>(sum + BlockBuffer[i]);
  }
  frame.back() = sum;
  // Only the answer decides: a failed write shows as a missing ACK.
  port_.WriteFrame(frame.data(), frame.size());
  events_.FrameSent();
  return ReadAck(port_);
}

bool ProgramSequence::TransferFirmware(const std::string& path) {
  FirmwareFile file(path);
  return TransferFirmware(file);
}

bool ProgramSequence::TransferFirmware(FirmwareFile& file) {
  const std::int64_t blocks = file.Size() / static_cast<std::int64_t>(BlockSize) + 1;
  const int maximum = blocks > INT_MAX ? INT_MAX : static_cast<int>(blocks);
  events_.ProgressRange(maximum);

  BlockCounter = 0;
  std::size_t fill = 0;
  const auto send = [&] {
    if (!SendBlock()) return false;
    ++BlockCounter;
    events_.Progress(BlockCounter, maximum);
    fill = 0;
    return true;
  };

  transferStart = std::chrono::steady_clock::now();
  port_.Purge();
  while (!file.AtEnd()) {
    BlockBuffer[fill++] = file.ReadByte();
    if (fill == BlockSize && !send()) return false;
  }
  if (fill > 0) {
    for (std::size_t i = fill; i < BlockSize; ++i) BlockBuffer[i] = BlockFill;
    if (!send()) return false;
  }

  port_.WriteByte(EOT);
  file.Close();
  events_.FrameSent();
  if (!ReadAck(port_)) return false;
  events_.Progress(0, maximum);
  return true;
}
