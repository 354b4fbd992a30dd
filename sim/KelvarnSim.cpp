#include "sim/KelvarnSim.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/SimDevice.h"
#include "sim/SimLog.h"
#include "sim/SimPty.h"

namespace {

// The longest the serving thread sleeps when nothing is due: a backstop, since Wake() and
// the master normally end the wait.
constexpr std::chrono::milliseconds IdleWait{100};
// How long Send() waits for a loader that does not read before it gives up.
constexpr std::chrono::milliseconds SendLimit{2000};
// When paced, a sleep here may end a tenth of a millisecond late, or more on a busy machine,
// and every answer would be late by as much. So we sleep until this long before an answer is
// due and keep looking without sleeping from then on: CPU spent only when paced.
constexpr std::chrono::microseconds SpinAhead{500};

}  // namespace

struct KelvarnSim::State {
  explicit State(SimConfig config) : device(std::move(config), log) {}

  void Serve();

  SimPty pty;
  SimLog log;
  SimDevice device;  // touched by the serving thread only
  std::mutex configMutex;
  std::optional<SimConfig> newConfig;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

void KelvarnSim::State::Serve() {
  using Clock = SimDevice::Clock;
  bool writeBlocked = false;
  // Paced answers are due to the microsecond; should the kernel refuse, they are a little late.
  static_cast<void>(SimPty::WakeOnTime());
  while (!stopping.load()) {
    if (!pty.MasterOpen()) {
      // Hung up for good: nothing to hear and nobody to answer; just wait to be stopped.
      pty.Wait(IdleWait, false);
      continue;
    }
    {
      std::lock_guard lock(configMutex);
      if (newConfig) device.Configure(*std::exchange(newConfig, std::nullopt));
    }
    Clock::time_point now = Clock::now();
    device.Advance(now);
    if (device.TakeHangUpRequest()) pty.CloseMaster();

    if (const std::string due = device.Output().Due(now); !due.empty()) {
      const std::size_t written = pty.Write(due);
      if (written == std::string::npos) {
        device.Output().Clear();  // hung up: nobody is left to hear it
      } else {
        device.Output().Sent(written);
        if (written > 0) log.AddWritten(Clock::now());
      }
      writeBlocked = written != std::string::npos && written < due.size();
    } else {
      writeBlocked = false;
    }

    // Sleep until the next thing is due, a byte comes in, or someone wakes us.
    now = Clock::now();
    std::chrono::nanoseconds timeout = IdleWait;
    if (const auto next = device.NextWakeUp(); next && !writeBlocked) {
      const bool early = device.Paced() && *next != Clock::time_point::min();
      const Clock::time_point wakeAt = early ? *next - SpinAhead : *next;
      timeout = wakeAt <= now ? std::chrono::nanoseconds::zero()
                              : std::min<std::chrono::nanoseconds>(wakeAt - now, IdleWait);
    }
    const SimPty::Events events = pty.Wait(timeout, writeBlocked);
    if (events.readable) device.Receive(pty.Read(), now, Clock::now());
  }
}

KelvarnSim::KelvarnSim(SimConfig config) : state_(std::make_unique<State>(std::move(config))) {
  state_->thread = std::thread([state = state_.get()] { state->Serve(); });
}

KelvarnSim::~KelvarnSim() {
  state_->stopping.store(true);
  state_->pty.Wake();
  state_->thread.join();
}

const std::string& KelvarnSim::SlavePath() const { return state_->pty.SlavePath(); }

void KelvarnSim::Configure(SimConfig config) {
  {
    std::lock_guard lock(state_->configMutex);
    state_->newConfig = std::move(config);
  }
  state_->pty.Wake();
}

std::string KelvarnSim::Received() const { return state_->log.Received(); }
std::vector<std::string> KelvarnSim::Lines() const { return state_->log.Lines(); }
std::vector<SimFrame> KelvarnSim::Frames() const { return state_->log.Frames(); }
bool KelvarnSim::EotReceived() const { return state_->log.EotReceived(); }
bool KelvarnSim::TransferDone() const { return state_->log.TransferDone(); }
std::string KelvarnSim::Image() const { return state_->log.Image(); }

bool KelvarnSim::WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->log.WaitForLines(count, timeout);
}

bool KelvarnSim::WaitForBytes(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->log.WaitForBytes(count, timeout);
}

void KelvarnSim::Send(const std::string& bytes) {
  if (!state_->pty.WriteAll(bytes, SendLimit) && state_->pty.MasterOpen()) {
    std::fprintf(stderr, "kelvarn-sim: the loader does not read; %zu bytes not sent\n",
                 bytes.size());
  }
}

void KelvarnSim::HangUp() {
  state_->pty.CloseMaster();
  state_->pty.Wake();
}

void KelvarnSim::ClearLog() { state_->log.Clear(); }
