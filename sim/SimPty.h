// The pseudo-terminal the simulator serves: the master side is ours, the slave path goes to
// the loader. OS errors become std::runtime_error here and nowhere else.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

class SimPty {
 public:
  SimPty();  // throws std::runtime_error when no pseudo-terminal can be had
  ~SimPty();
  SimPty(const SimPty&) = delete;
  SimPty& operator=(const SimPty&) = delete;

  const std::string& SlavePath() const { return slavePath_; }

  struct Events {
    bool readable = false;  // the master has bytes from the loader
    bool writable = false;  // the master takes bytes again
    bool woken = false;     // Wake() was called
  };
  // Waits for the master (bytes in, and room out when `wantWrite`) or Wake(), at most `timeout`.
  Events Wait(std::chrono::nanoseconds timeout, bool wantWrite);
  // Asks the kernel to end the calling thread's timed waits on time rather than up to 50 us
  // late, as it may by default. False when it refuses; waits are then merely less exact.
  static bool WakeOnTime();
  void Wake();

  // Everything the master holds now; empty when nothing is there or the master is closed.
  std::string Read();
  // Writes what the master takes without blocking; the count taken, or npos when the master
  // is gone (closed, or the line hung up) and nothing more can go out.
  std::size_t Write(std::string_view bytes);
  // Writes all bytes, waiting for room up to `limit`; false when they did not all go out.
  bool WriteAll(std::string_view bytes, std::chrono::milliseconds limit);
  // Closes the master: the slave hangs up and the loader's reads fail from now on.
  void CloseMaster();
  bool MasterOpen() const;

 private:
  std::string slavePath_;
  mutable std::mutex mutex_;  // guards master_: Send and HangUp come from other threads
  int master_ = -1;
  int keeper_ = -1;  // our own slave descriptor: the master sees no hang-up between opens
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};
