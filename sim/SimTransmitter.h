// The device's side of the line towards the loader: bytes wait here until their time has
// come. Keeps the line rate when paced, so the loader meets the timing of a real UART.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class SimTransmitter {
 public:
  using Clock = std::chrono::steady_clock;
  // One byte at 115200 baud, 8N1: ten bit times, rounded up so that paced output is never early.
  static constexpr std::chrono::nanoseconds ByteTime{(10'000'000'000LL + 115'199) / 115'200};

  // Queues bytes that go out from `start` on. When paced each byte takes one byte time and
  // waits for the bytes before it; `pauseAfterFirst` holds back all but the first byte.
  void Queue(std::string_view bytes, Clock::time_point start, Clock::duration pauseAfterFirst,
             bool paced);

  // An adapter's latency timer: bytes for the host leave only at its ticks, every `period`
  // from the clock's epoch on. Zero (the default): each byte leaves as soon as it is due.
  void SetLatencyTimer(Clock::duration period) { latencyTimer_ = period; }

  bool Idle() const { return queue_.empty(); }
  std::string Due(Clock::time_point now) const;  // the bytes whose time has come, in order
  void Sent(std::size_t count);                  // that many of them went out
  void Clear();
  std::optional<Clock::time_point> NextDue() const;

 private:
  struct Byte {
    Clock::time_point due;
    char value;
  };
  std::deque<Byte> queue_;
  Clock::time_point lineFree_{};  // when the last paced byte has gone through
  Clock::duration latencyTimer_{};
};
