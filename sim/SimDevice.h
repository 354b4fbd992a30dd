// The device itself: command mode, block mode and the fault switches, free of any I/O. The
// serving thread hands it the bytes that came in and sends what its transmitter holds.
//
// Like a real device it does one thing at a time: bytes that arrive while it is busy with a
// command (a delay, an answer still going out) wait until it is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "sim/KelvarnSim.h"
#include "sim/SimLog.h"
#include "sim/SimTransmitter.h"

class SimDevice {
 public:
  using Clock = std::chrono::steady_clock;

  SimDevice(SimConfig config, SimLog& log);

  void Configure(SimConfig config);
  bool Paced() const { return config_.paced; }
  // Bytes from the loader, as read at `now` after waiting for them since `waitedSince`.
  void Receive(std::string_view bytes, Clock::time_point waitedSince, Clock::time_point now);
  // Does whatever is due at `now`: handles waiting bytes, time-outs, streamed bytes.
  void Advance(Clock::time_point now);
  SimTransmitter& Output() { return output_; }
  // When Advance has something to do next, without new bytes coming in.
  std::optional<Clock::time_point> NextWakeUp() const;
  // True once, when a fault switch wants the line hung up; the device is dead afterwards.
  bool TakeHangUpRequest();

 private:
  enum class Mode { Command, Blocks };
  struct Incoming {
    std::uint8_t byte;
    Clock::time_point arrival;  // when it would be through at the line rate, when paced
  };
  struct Stream {
    std::string text;
    std::size_t next = 0;
    Clock::time_point due;
    bool trickle = false;  // at the trickle's pace, not the stream's
  };

  void Process(std::uint8_t byte, Clock::time_point now);
  void Dispatch(const std::string& line, Clock::time_point now);
  void TakeFrameByte(std::uint8_t byte, Clock::time_point now);
  void FrameComplete(Clock::time_point now);
  void EndOfTransfer(Clock::time_point now);
  void Answer(std::uint8_t byte, Clock::time_point now);
  void AnswerRaw(const SimRawAnswer& raw, const std::string& trace, Clock::time_point start);
  void Trace(const std::string& text) const;
  void BeginStandardReceive();

  SimConfig config_;
  SimLog& log_;
  SimTransmitter output_;
  std::deque<Incoming> input_;
  Clock::time_point lineClock_{};  // when the last received byte was through, when paced
  Clock::time_point lastHeard_{};  // when the last byte was read
  Mode mode_ = Mode::Command;
  std::string line_;
  std::string frame_;
  Clock::time_point frameStart_{};  // when the first byte of frame_ was through
  std::uint8_t expectedBlock_ = 0;
  int frameIndex_ = 0;  // frames received in this transfer
  std::string image_;   // the accepted blocks; survives ClearLog, which only forgets the log
  std::optional<Stream> stream_;
  bool awaitingSender_ = false;  // standard XMODEM: no block yet, the receiver asks with NAK
  Clock::time_point nakDue_{};
  bool hangUpRequested_ = false;
  bool dead_ = false;
};
