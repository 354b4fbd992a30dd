// The log that tests read, and the hooks that act on the line from outside.
#include <gtest/gtest.h>

#include <thread>

#include "tests/sim/SlaveLine.h"
#include "tests/support/TempFiles.h"

namespace {

TEST(SimLog, ReceivedHoldsEveryByteRaw) {
  SimOnLine device;
  const std::string bytes = std::string("A\0B\n\x7F\xFF", 6) + "\r";
  EXPECT_EQ(device.line.Exchange(bytes.substr(0, bytes.size() - 1)), bytes);
  EXPECT_EQ(device.sim.Received(), bytes);
  EXPECT_EQ(device.sim.Lines(), std::vector<std::string>{bytes.substr(0, bytes.size() - 1)});
}

TEST(SimLog, LineWithoutCrIsNotALineYet) {
  SimOnLine device;
  device.line.Write("ID");
  ASSERT_TRUE(device.sim.WaitForBytes(2, ReplyLimit));
  EXPECT_FALSE(device.sim.WaitForLines(1, 50ms));
  EXPECT_TRUE(device.sim.Lines().empty());
  device.line.Write("\r");
  EXPECT_TRUE(device.sim.WaitForLines(1, ReplyLimit));
}

TEST(SimLog, WaitsEndWhenTheCountIsReached) {
  SimOnLine device;
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    device.line.Write("ID\rIV\r");
  });
  EXPECT_TRUE(device.sim.WaitForLines(2, ReplyLimit));
  EXPECT_TRUE(device.sim.WaitForBytes(6, ReplyLimit));
  EXPECT_FALSE(device.sim.WaitForBytes(7, 30ms));
  writer.join();
}

TEST(SimLog, ClearLogForgetsButTheDeviceGoesOn) {
  SimOnLine device;
  ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
  device.line.Write(MakeFrame(0, "first"));
  ASSERT_EQ(device.line.ReadCount(1), "\x06");
  device.sim.ClearLog();
  EXPECT_EQ(device.sim.Received(), "");
  EXPECT_TRUE(device.sim.Lines().empty());
  EXPECT_TRUE(device.sim.Frames().empty());
  EXPECT_EQ(device.sim.Image(), "");

  // The device itself has not forgotten: it wants block 1 now.
  device.line.Write(MakeFrame(1, "second"));
  EXPECT_EQ(device.line.ReadCount(1), "\x06");
  ASSERT_EQ(device.sim.Frames().size(), 1u);
  EXPECT_EQ(device.sim.Frames()[0].number, 1);
  EXPECT_EQ(device.sim.Received().size(), FrameSize);
}

TEST(SimLog, SendPutsBytesOnTheLine) {
  SimOnLine device;
  device.sim.Send(std::string("\nOK\0\r", 5));
  EXPECT_EQ(device.line.ReadLine(), std::string("\nOK\0\r", 5));
  EXPECT_EQ(device.sim.Received(), "") << "sent bytes are not received ones";
}

TEST(SimLog, HangUpFailsTheNextReadAtOnce) {
  SimOnLine device;
  ASSERT_EQ(device.line.Exchange("ID"), "KELVARN KFL-200\r");
  device.sim.HangUp();
  EXPECT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed);
  device.sim.Send("ignored");  // nothing left to send on, and nothing breaks
  device.sim.HangUp();
}

TEST(SimLog, ManySimulatorsSideBySide) {
  SimConfig second = QuickConfig();
  second.identity = "SECOND";
  SimOnLine a;
  SimOnLine b(second);
  EXPECT_NE(a.sim.SlavePath(), b.sim.SlavePath());
  EXPECT_EQ(b.line.Exchange("ID"), "SECOND\r");
  EXPECT_EQ(a.line.Exchange("ID"), "KELVARN KFL-200\r");
}

TEST(SimLog, StopsPromptlyWhileADelayRuns) {
  SimConfig config = QuickConfig();
  config.delays[SimCommand::Erase] = std::chrono::minutes(10);
  const auto start = TestClock::now();
  {
    SimOnLine device(config);
    device.line.Write("$E\r");
    ASSERT_TRUE(device.sim.WaitForLines(1, ReplyLimit));
  }
  EXPECT_LT(TestClock::now() - start, std::chrono::minutes(1))
      << "the destructor waited for the erase";
}

TEST(SimLog, NothingIsLeftOpenAfterwards) {
  const int before = OpenDescriptorCount();
  {
    SimConfig config = QuickConfig();
    config.hangUpAtBlock = 0;
    SimOnLine device(config);
    ASSERT_EQ(device.line.Exchange("$P"), "OK\r");
    device.line.Write(MakeFrame(0, "x"));
    ASSERT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed);
  }
  {
    SimOnLine device;
    ASSERT_EQ(device.line.Exchange("ID"), "KELVARN KFL-200\r");
    device.sim.HangUp();
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
