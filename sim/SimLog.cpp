#include "sim/SimLog.h"

void SimLog::AddReceived(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    received_.append(bytes);
  }
  changed_.notify_all();
}

void SimLog::AddLine(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  changed_.notify_all();
}

void SimLog::BeginTransfer() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  eot_ = false;
  done_ = false;
  image_.clear();
}

void SimLog::AddFrame(const SimFrame& frame, bool kept) {
  std::lock_guard lock(mutex_);
  frames_.push_back(frame);
  if (kept) image_.append(frame.data.begin(), frame.data.end());
}

void SimLog::AddWritten(std::chrono::steady_clock::time_point when) {
  std::lock_guard lock(mutex_);
  if (!frames_.empty() && frames_.back().answerOut == std::chrono::steady_clock::time_point{}) {
    frames_.back().answerOut = when;
  }
}

void SimLog::SetEot(bool done) {
  std::lock_guard lock(mutex_);
  eot_ = true;
  done_ = done;
}

void SimLog::Clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
  lines_.clear();
  frames_.clear();
  eot_ = false;
  done_ = false;
  image_.clear();
}

std::string SimLog::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> SimLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<SimFrame> SimLog::Frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool SimLog::EotReceived() const {
  std::lock_guard lock(mutex_);
  return eot_;
}

bool SimLog::TransferDone() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::string SimLog::Image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

bool SimLog::WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
}

bool SimLog::WaitForBytes(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}
