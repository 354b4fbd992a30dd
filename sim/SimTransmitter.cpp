#include "sim/SimTransmitter.h"

#include <algorithm>

void SimTransmitter::Queue(std::string_view bytes, Clock::time_point start,
                           Clock::duration pauseAfterFirst, bool paced) {
  Clock::time_point due = start;
  bool first = true;
  for (const char value : bytes) {
    if (paced) {
      // A byte is on the far side only once its stop bit is through.
      due = std::max(due, lineFree_) + ByteTime;
      lineFree_ = due;
    }
    // Held in the adapter until its next tick; the line itself keeps its own time.
    Clock::time_point leaves = due;
    if (latencyTimer_ > Clock::duration::zero()) {
      const auto sinceEpoch = due.time_since_epoch();
      const auto ticks = (sinceEpoch + latencyTimer_ - Clock::duration(1)) / latencyTimer_;
      leaves = Clock::time_point(ticks * latencyTimer_);
    }
    queue_.push_back({leaves, value});
    if (first) due += pauseAfterFirst;
    first = false;
  }
}

std::string SimTransmitter::Due(Clock::time_point now) const {
  std::string bytes;
  for (const Byte& byte : queue_) {
    if (byte.due > now) break;
    bytes.push_back(byte.value);
  }
  return bytes;
}

void SimTransmitter::Sent(std::size_t count) {
  queue_.erase(queue_.begin(),
               queue_.begin() + static_cast<std::ptrdiff_t>(std::min(count, queue_.size())));
}

void SimTransmitter::Clear() { queue_.clear(); }

std::optional<SimTransmitter::Clock::time_point> SimTransmitter::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().due;
}
