// Raw answers: exact bytes in place of one answer (a reply line, a block's answer, the EOT's),
// or none, or an endless stream, or a hang-up: what the loader's fault tests put on the line.
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/SlaveLine.h"

namespace {

// Where the raw answer is put, and how the loader's side gets there.
struct Point {
  std::string name;
  std::function<void(SimConfig&, SimRawAnswer)> place;
  // Sends what the raw answer answers; everything before it must go as usual.
  std::function<void(SimOnLine&)> reach;
};

const Point Points[] = {
    {"ReplyToId", [](SimConfig& c, SimRawAnswer raw) { c.rawReply[SimCommand::Id] = raw; },
     [](SimOnLine& d) { d.line.Write("ID\r"); }},
    {"AnswerToSecondFrame", [](SimConfig& c, SimRawAnswer raw) { c.rawBlockAnswer[1] = raw; },
     [](SimOnLine& d) {
       ASSERT_EQ(d.line.Exchange("$P"), "OK\r");
       d.line.Write(MakeFrame(0, "zero"));
       ASSERT_EQ(d.line.ReadCount(1), AckByte);
       d.line.Write(MakeFrame(1, "one"));
     }},
    {"AnswerToEot", [](SimConfig& c, SimRawAnswer raw) { c.rawEotAnswer = raw; },
     [](SimOnLine& d) {
       ASSERT_EQ(d.line.Exchange("$P"), "OK\r");
       d.line.Write(MakeFrame(0, "zero"));
       ASSERT_EQ(d.line.ReadCount(1), AckByte);
       d.line.Write(std::string(1, '\x04'));
     }},
};

struct Answer {
  std::string name;
  SimRawAnswer raw;
};

const Answer Answers[] = {
    {"AckThenCrLf", {"\x06\r\n", false, false}},
    {"TextWithoutCr", {"ER\xFF", false, false}},
    {"Nothing", {"", false, false}},
    {"Endless", {"NOISE", true, false}},
    {"HangUp", {"", false, true}},
};

class SimRawAnswerTest : public testing::TestWithParam<std::tuple<Point, Answer>> {
 protected:
  const Point& point() const { return std::get<0>(GetParam()); }
  const SimRawAnswer& raw() const { return std::get<1>(GetParam()).raw; }
};

TEST_P(SimRawAnswerTest, GoesOutExactlyAsSet) {
  SimConfig config = QuickConfig();
  config.streamInterval = 1ms;
  point().place(config, raw());
  SimOnLine device(config);
  point().reach(device);
  if (HasFatalFailure()) return;

  if (raw().hangUp) {
    EXPECT_EQ(device.line.ReadOnce(), SlaveLine::Outcome::Failed);
    EXPECT_FALSE(device.sim.TransferDone());
    return;
  }
  if (raw().endless) {
    const std::string three = raw().bytes + raw().bytes + raw().bytes;
    EXPECT_EQ(device.line.ReadCount(three.size()), three) << "the bytes over and over, no CR";
    // The loader speaks again: the stream ends, and the device answers as usual.
    const std::string rest = device.line.Exchange("IV");
    EXPECT_TRUE(rest.ends_with("1.02\r")) << rest;
  } else {
    EXPECT_EQ(device.line.ReadCount(raw().bytes.size()), raw().bytes);
  }
  EXPECT_EQ(device.line.ReadFor(SilenceSpan), "") << "nothing added";

  // A block or EOT counts as acknowledged when its raw answer begins with ACK.
  const bool acknowledged = !raw().bytes.empty() && raw().bytes.front() == '\x06';
  if (point().name == "AnswerToSecondFrame") {
    const auto frames = device.sim.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(device.sim.Image().size(), acknowledged ? 256u : 128u);
  }
  if (point().name == "AnswerToEot") {
    EXPECT_EQ(device.sim.TransferDone(), acknowledged);
    EXPECT_TRUE(device.sim.EotReceived());
  }
}

INSTANTIATE_TEST_SUITE_P(Points, SimRawAnswerTest,
                         testing::Combine(testing::ValuesIn(Points), testing::ValuesIn(Answers)),
                         [](const testing::TestParamInfo<std::tuple<Point, Answer>>& row) {
                           return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
                         });

TEST(SimRawAnswer, RawReplyToReceiveStillStartsBlockMode) {
  SimConfig config = QuickConfig();
  config.rawReply[SimCommand::Receive] = {"OK\r\n", false, false};
  SimOnLine device(config);
  EXPECT_EQ(device.line.Exchange("$P"), "OK\r");
  EXPECT_EQ(device.line.ReadCount(1), "\n");
  device.line.Write(MakeFrame(0, "zero"));
  EXPECT_EQ(device.line.ReadCount(1), AckByte);
}

TEST(SimRawAnswer, RawReplyWaitsForTheCommandsDelay) {
  SimConfig config = QuickConfig();
  config.delays[SimCommand::Erase] = 300ms;
  config.rawReply[SimCommand::Erase] = {"OK\r", false, false};
  SimOnLine device(config);
  device.line.Write("$E\r");
  EXPECT_EQ(device.line.ReadFor(100ms), "") << "not before the erase is done";
  EXPECT_EQ(device.line.ReadLine(), "OK\r");
}

}  // namespace
