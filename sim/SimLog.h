// What the simulator saw on the line, for tests to check every byte. Written by the
// serving thread, read from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/KelvarnSim.h"

class SimLog {
 public:
  void AddReceived(std::string_view bytes);
  void AddLine(const std::string& line);
  void BeginTransfer();  // a new "$P": frames, EOT, done and image start over
  void AddFrame(const SimFrame& frame, bool kept);
  // Bytes went out at `when`: the first write after a frame carries its answer.
  void AddWritten(std::chrono::steady_clock::time_point when);
  void SetEot(bool done);
  void Clear();

  std::string Received() const;
  std::vector<std::string> Lines() const;
  std::vector<SimFrame> Frames() const;
  bool EotReceived() const;
  bool TransferDone() const;
  std::string Image() const;

  bool WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForBytes(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::vector<std::string> lines_;
  std::vector<SimFrame> frames_;
  bool eot_ = false;
  bool done_ = false;
  std::string image_;
};
