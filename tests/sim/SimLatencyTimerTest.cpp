// The adapter's latency timer: what the device sends leaves only at the timer's ticks,
// driven here with made-up clock readings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/SimDevice.h"
#include "tests/sim/SlaveLine.h"

namespace {

using Clock = SimDevice::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct TimerCase {
  const char* name;
  microseconds timer;
  microseconds commandAt;  // from a tick of every timer in the table
  bool paced;
  microseconds replyLeaves;
};

void PrintTo(const TimerCase& c, std::ostream* out) { *out << c.name; }

class SimLatencyTimer : public testing::TestWithParam<TimerCase> {};

TEST_P(SimLatencyTimer, ReplyLeavesAtTheNextTick) {
  const TimerCase& c = GetParam();
  SimConfig config = QuickConfig();
  config.latencyTimer = c.timer;
  config.paced = c.paced;
  SimLog log;
  SimDevice device(config, log);

  // 48 ms is a tick of 16 ms, of 1 ms and of every timer below.
  const Clock::time_point tick = Clock::time_point{} + std::chrono::seconds(100) + milliseconds(48);
  const Clock::time_point at = tick + c.commandAt;
  device.Receive("ID\r", at, at);
  device.Advance(at);

  const auto due = device.Output().NextDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(*due - tick), c.replyLeaves);
  EXPECT_EQ(device.Output().Due(*due - Clock::duration(1)), "") << "a byte left before its tick";
  EXPECT_FALSE(device.Output().Due(*due).empty());
}

// Paced, the line's byte time (87 us) is lost in the tick's wait.
INSTANTIATE_TEST_SUITE_P(Cases, SimLatencyTimer,
                         testing::Values(TimerCase{"NoTimer", microseconds(0), microseconds(3000),
                                                   false, microseconds(3000)},
                                         TimerCase{"SixteenMsBetweenTicks", microseconds(16000),
                                                   microseconds(3000), false, microseconds(16000)},
                                         TimerCase{"OnATick", microseconds(16000), microseconds(0),
                                                   false, microseconds(0)},
                                         TimerCase{"JustAfterATick", microseconds(16000),
                                                   microseconds(1), false, microseconds(16000)},
                                         TimerCase{"OneMs", microseconds(1000), microseconds(2500),
                                                   false, microseconds(3000)},
                                         TimerCase{"PacedSixteenMs", microseconds(16000),
                                                   microseconds(3000), true, microseconds(16000)}),
                         [](const auto& row) { return std::string(row.param.name); });

// The whole reply goes out at one tick, as an adapter empties its buffer at once.
TEST(SimLatencyTimerReply, AllBytesDueTogetherLeaveAtOneTick) {
  SimConfig config = QuickConfig();
  config.latencyTimer = milliseconds(16);
  config.paced = true;
  SimLog log;
  SimDevice device(config, log);
  const Clock::time_point at = Clock::time_point{} + std::chrono::seconds(100) + milliseconds(2);
  device.Receive("ID\r", at, at);
  device.Advance(at);
  const auto due = device.Output().NextDue();
  ASSERT_TRUE(due.has_value());
  const std::string reply = device.Output().Due(*due);
  EXPECT_EQ(reply, config.identity + "\r");
}

}  // namespace
