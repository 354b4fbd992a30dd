// SIGINT and SIGTERM counted in an atomic: a handler may do nothing else safely.
#include <signal.h>

#include <array>
#include <atomic>

#include "cli/StationSignals.h"

namespace {

std::atomic<int> Requests{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

void CountRequest(int) { Requests.fetch_add(1, std::memory_order_relaxed); }

constexpr std::array<int, 2> Signals{SIGINT, SIGTERM};
std::array<struct sigaction, Signals.size()> Earlier{};
std::array<bool, Signals.size()> Replaced{};

}  // namespace

StopRequests::StopRequests() {
  Requests.store(0);
  installed_ = true;
  for (std::size_t i = 0; i < Signals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = CountRequest;
    ::sigemptyset(&action.sa_mask);
    // The ports' reads and writes go on after the count: the loop decides what ends.
    action.sa_flags = SA_RESTART;
    Replaced[i] = false;
    if (::sigaction(Signals[i], nullptr, &Earlier[i]) != 0) {
      installed_ = false;
      continue;
    }
    // A signal the shell ignores (nohup, a background job without job control) stays so.
    if (Earlier[i].sa_handler == SIG_IGN) continue;
    Replaced[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
    installed_ = installed_ && Replaced[i];
  }
}

StopRequests::~StopRequests() {
  for (std::size_t i = 0; i < Signals.size(); ++i) {
    if (Replaced[i]) ::sigaction(Signals[i], &Earlier[i], nullptr);
  }
}

int StopRequests::Count() const { return Requests.load(std::memory_order_relaxed); }
