// A CR from the device after a generous wait: a reader that never gives up on an endless
// line then ends with that line, and the test fails within the wait instead of hanging for
// the minutes such a line lasts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/KelvarnSim.h"

class LineEndedLater {
 public:
  LineEndedLater(KelvarnSim& sim, std::chrono::milliseconds wait)
      : thread_([this, &sim, wait] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!stopped_.wait_for(lock, wait, [this] { return stop_; })) sim.Send("\r");
        }) {}
  ~LineEndedLater() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_one();
    thread_.join();
  }
  LineEndedLater(const LineEndedLater&) = delete;
  LineEndedLater& operator=(const LineEndedLater&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};
