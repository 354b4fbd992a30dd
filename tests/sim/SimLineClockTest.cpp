// When paced, the device times what it hears as a real line would carry it. The pty gives no
// arrival times, only when we read, so these cases drive the device itself with made-up
// clock readings: a frame read in pieces, some of them later than the line would have had
// them, must be answered when its last byte would be through, not when we happened to wake.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "tests/sim/SlaveLine.h"

namespace {

using Clock = SimDevice::Clock;
using std::chrono::microseconds;
constexpr auto ByteTime = SimTransmitter::ByteTime;

// One read of the device's input: what had come, when we began waiting for it and when we
// read it, both from the time the frame's first byte was read.
struct Read {
  std::size_t bytes;
  microseconds waitedSince;
  microseconds readAt;
};

struct LineClockCase {
  std::string name;
  std::vector<Read> reads;  // the first starts at 0, after a wait begun long before
  Clock::duration ackDue;   // from the first byte's read
};

class SimLineClock : public testing::TestWithParam<LineClockCase> {};

TEST_P(SimLineClock, FrameIsAnsweredAsTheLineWouldHaveCarriedIt) {
  SimConfig config = QuickConfig();
  config.paced = true;
  SimLog log;
  SimDevice device(config, log);

  // Into block mode, and let the "OK" go out well before the frame begins.
  Clock::time_point now = Clock::time_point{} + std::chrono::seconds(100);
  device.Receive("$P\r", now - std::chrono::seconds(1), now);
  device.Advance(now);
  now += std::chrono::seconds(1);
  device.Advance(now);
  ASSERT_EQ(device.Output().Due(now), "OK\r");
  device.Output().Sent(3);

  const Clock::time_point start = now + std::chrono::seconds(1);
  const std::string frame = MakeFrame(0, "line clock");
  std::size_t taken = 0;
  for (const Read& read : GetParam().reads) {
    ASSERT_TRUE(device.Output().Idle()) << "answered before the frame was complete";
    device.Receive(std::string_view(frame).substr(taken, read.bytes), start + read.waitedSince,
                   start + read.readAt);
    device.Advance(start + read.readAt);
    taken += read.bytes;
  }
  ASSERT_EQ(taken, frame.size());

  const auto due = device.Output().NextDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due - start, GetParam().ackDue);
  EXPECT_EQ(device.Output().Due(*due), AckByte);
  // The frame is logged with the line's times too: what the bench takes the idle line from.
  const std::vector<SimFrame> frames = log.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].firstIn - start, ByteTime);
  EXPECT_EQ(frames[0].lastIn, *due - ByteTime);
}

const auto Frame = static_cast<long>(FrameSize);

INSTANTIATE_TEST_SUITE_P(
    Paced, SimLineClock,
    testing::Values(
        LineClockCase{"WholeFrameInOneWrite",
                      {{FrameSize, microseconds(-1000), microseconds(0)}},
                      (Frame + 1) * ByteTime},
        // Byte by byte, as the loader writes: we read the second byte 63 us after the first was
        // through and the rest later still, each by a wait begun while the line was busy.
        LineClockCase{"ByteByByteReadLate",
                      {{1, microseconds(-1000), microseconds(0)},
                       {1, microseconds(5), microseconds(150)},
                       {FrameSize - 2, microseconds(155), microseconds(300)}},
                      (Frame + 1) * ByteTime},
        // A sender that stops for 5 ms within the frame: the line falls idle and starts anew.
        LineClockCase{"PauseWithinTheFrame",
                      {{1, microseconds(-1000), microseconds(0)},
                       {FrameSize - 1, microseconds(5), microseconds(5000)}},
                      microseconds(5000) + Frame* ByteTime},
        // We began waiting only once the line was idle: the bytes came after it, not before.
        LineClockCase{"WaitBegunAfterTheLineFellIdle",
                      {{1, microseconds(-1000), microseconds(0)},
                       {FrameSize - 1, microseconds(100), microseconds(150)}},
                      microseconds(150) + Frame* ByteTime}),
    [](const testing::TestParamInfo<LineClockCase>& row) { return row.param.name; });

}  // namespace
