// The programming sequence against a device that fails at each stage in turn.
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/device/DeviceFixture.h"

namespace {

using std::chrono::milliseconds;

struct SequenceCase {
  const char* name;
  std::function<void(SimConfig&)> fault;
  std::string file;
  std::string status;
  ProgramOutcome outcome;
  std::vector<std::string> lines;  // command lines the device received
  std::size_t frames;              // frames the device received
  bool eotSent;
  std::vector<int> barPositions;
};

const std::string code = std::string("IV ") + TestBootCode;
const std::vector<std::string> allLines = {code, "$E", "$P"};

class SequenceTest : public DeviceTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, EndsWithItsStatus) {
  const SequenceCase& c = GetParam();
  SimConfig config = QuickDevice();
  c.fault(config);
  Attach(config);
  request.receiveLimitMs = 800;  // the receive wait's time-out, shortened

  const ProgramOutcome outcome = Program(c.file).outcome;

  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(result.ok, outcome == ProgramOutcome::Done);
  Eventually([&] { return sim().Frames().size() >= c.frames && sim().EotReceived() == c.eotSent; });
  EXPECT_EQ(sim().Lines(), c.lines);
  EXPECT_EQ(sim().Frames().size(), c.frames);
  EXPECT_EQ(sim().EotReceived(), c.eotSent);
  EXPECT_EQ(events.progressPositions, c.barPositions);
}

const std::string fiveBlocks = PatternBytes(5 * 128);

INSTANTIATE_TEST_SUITE_P(
    Faults, SequenceTest,
    ::testing::Values(SequenceCase{"Healthy",
                                   [](SimConfig&) {},
                                   fiveBlocks,
                                   "Programming done",
                                   ProgramOutcome::Done,
                                   allLines,
                                   5,
                                   true,
                                   {1, 2, 3, 4, 5, 0}},
                      SequenceCase{"WrongAccessCode",
                                   [](SimConfig& c) { c.bootCode = "654321"; },
                                   fiveBlocks,
                                   "Can not start the boot loader",
                                   ProgramOutcome::BootLoaderRefused,
                                   {code},
                                   0,
                                   false,
                                   {}},
                      SequenceCase{"BootStartUnanswered",
                                   [](SimConfig& c) { c.unanswered = {SimCommand::BootStart}; },
                                   fiveBlocks,
                                   "No reply, Timeout",
                                   ProgramOutcome::NoReply,
                                   {code},
                                   0,
                                   false,
                                   {}},
                      SequenceCase{"EraseRefusedAfterASecond",
                                   [](SimConfig& c) {
                                     c.answerWith[SimCommand::Erase] = "ER";
                                     c.delays[SimCommand::Erase] = milliseconds(1000);
                                   },
                                   fiveBlocks,
                                   "Erase failed",
                                   ProgramOutcome::EraseFailed,
                                   {code, "$E"},
                                   0,
                                   false,
                                   {}},
                      SequenceCase{
                          "ReceiveAnsweredTooLate",
                          [](SimConfig& c) { c.delays[SimCommand::Receive] = milliseconds(2000); },
                          fiveBlocks,
                          "Programming failed",
                          ProgramOutcome::ReceiveFailed,
                          allLines,
                          0,
                          false,
                          {}},
                      SequenceCase{"ReceiveRefused",
                                   [](SimConfig& c) { c.answerWith[SimCommand::Receive] = "NO"; },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::ReceiveFailed,
                                   allLines,
                                   0,
                                   false,
                                   {}},
                      SequenceCase{"NakAtThirdBlock",
                                   [](SimConfig& c) { c.faultAtBlock = 2; },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::TransferFailed,
                                   allLines,
                                   3,
                                   false,
                                   {1, 2}},
                      SequenceCase{"CancelAtFirstBlock",
                                   [](SimConfig& c) {
                                     c.faultAtBlock = 0;
                                     c.faultByte = 0x18;
                                   },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::TransferFailed,
                                   allLines,
                                   1,
                                   false,
                                   {}},
                      // The LF after the OK to "$P" is thrown away before block 0, as every
                      // command throws away what came after the last reply.
                      SequenceCase{"CrLfAfterReceiveOk",
                                   [](SimConfig& c) { c.crlf = true; },
                                   fiveBlocks,
                                   "Programming done",
                                   ProgramOutcome::Done,
                                   allLines,
                                   5,
                                   true,
                                   {1, 2, 3, 4, 5, 0}},
                      SequenceCase{"EotRefused",
                                   [](SimConfig& c) { c.eotAnswer = 0x15; },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::TransferFailed,
                                   allLines,
                                   5,
                                   true,
                                   {1, 2, 3, 4, 5}},
                      SequenceCase{"EotUnanswered",
                                   [](SimConfig& c) { c.eotAnswer.reset(); },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::TransferFailed,
                                   allLines,
                                   5,
                                   true,
                                   {1, 2, 3, 4, 5}},
                      SequenceCase{"HangUpInMidTransfer",
                                   [](SimConfig& c) { c.hangUpAtBlock = 2; },
                                   fiveBlocks,
                                   "Programming failed",
                                   ProgramOutcome::TransferFailed,
                                   allLines,
                                   3,
                                   false,
                                   {1, 2}}),
    [](const auto& row) { return std::string(row.param.name); });

// Where the last whole frame on the wire ends: a frame is SOH, its number n, 255 - n, 128
// data bytes and their sum, so data bytes that happen to be SOH are not taken for one.
std::optional<std::size_t> LastFrameEnd(const std::string& wire) {
  constexpr std::size_t FrameSize = 3 + BlockSize + 1;
  std::optional<std::size_t> end;
  std::size_t at = 0;
  while (at + FrameSize <= wire.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(wire[at + i]); };
    std::uint8_t sum = 0;
    for (std::size_t i = 3; i < 3 + BlockSize; ++i) sum = static_cast<std::uint8_t>(sum + byte(i));
    if (byte(0) == 0x01 && byte(1) + byte(2) == 255 && byte(FrameSize - 1) == sum) {
      at += FrameSize;
      end = at;
    } else {
      ++at;
    }
  }
  return end;
}

TEST_F(DeviceTest, EotIsSentOnceEvenWhenRefused) {
  SimConfig config = QuickDevice();
  config.eotAnswer = 0x15;
  Attach(config);
  // Data bytes that look like SOH, two blocks of them.
  Program(std::string(200, '\x01'));
  const std::string received = sim().Received();
  const std::optional<std::size_t> lastFrameEnd = LastFrameEnd(received);
  ASSERT_TRUE(lastFrameEnd.has_value()) << "no frame on the wire";
  EXPECT_EQ(received.substr(*lastFrameEnd), "\x04");
}

TEST_F(DeviceTest, EraseWaitEndsWithTheTimeLimitWhileEventsAreProcessed) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Attach(config);
  request.eraseLimitMs = 700;

  const auto start = std::chrono::steady_clock::now();
  Program(fiveBlocks);

  EXPECT_EQ(Status(), "Erase failed");
  EXPECT_EQ(sim().Lines(), (std::vector<std::string>{code, "$E"}));
  EXPECT_EQ(events.timerStarts, std::vector<int>{700});
  EXPECT_EQ(result.portError.kind, ComErrorKind::TimedOut);
  // The front end was kept alive all along: an event pass after every read of about 200 ms.
  EXPECT_GE(events.eventPasses, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A line that never ends took its time to fail, as silence does: the erase wait goes on,
// and the OK that comes after it still counts.
TEST_F(DeviceTest, EraseWaitGoesOnAfterALineThatNeverEnds) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Attach(config);
  request.eraseLimitMs = 30000;
  std::thread device([this] {
    if (!sim().WaitForLines(2, milliseconds(10000))) return;
    // A byte every 100 ms for longer than a line may last, a pause, then the answer.
    const auto until = std::chrono::steady_clock::now() + milliseconds(ComReplyTimeLimitMs + 500);
    while (std::chrono::steady_clock::now() < until) {
      sim().Send("x");
      std::this_thread::sleep_for(milliseconds(100));
    }
    std::this_thread::sleep_for(milliseconds(500));
    sim().Send("OK\r");
  });

  Program(fiveBlocks);
  device.join();

  EXPECT_EQ(Status(), "Programming done");
  EXPECT_EQ(sim().Lines(), allLines);
  EXPECT_EQ(sim().Image(), fiveBlocks);
}

TEST_F(DeviceTest, OkSplitByAPauseIsNotOk) {
  Attach();
  // Only the erase reply is split: the pause is switched on once the boot loader answered.
  events.onEventPass = [this] {
    if (events.eventPasses != 1) return;
    SimConfig config = QuickDevice();
    config.pauseAfterFirstByte = milliseconds(300);
    sim().Configure(config);
  };

  Program(fiveBlocks);

  EXPECT_EQ(Status(), "Erase failed");
  EXPECT_EQ(sim().Lines(), (std::vector<std::string>{code, "$E"}));
}

TEST_F(DeviceTest, SlowEraseSucceedsAndShowsEveryStage) {
  SimConfig config = QuickDevice();
  config.delays[SimCommand::Erase] = milliseconds(1200);
  Attach(config);

  Program(fiveBlocks);

  const std::vector<std::string> stages = {"Erasing - wait", "Erase OK", "Programming...",
                                           "Programming done"};
  EXPECT_EQ(events.stageTexts, stages);
  EXPECT_EQ(Status(), "Programming done");
  EXPECT_EQ(sim().Image(), fiveBlocks);
}

TEST_F(DeviceTest, ClosingTheWindowDuringTheEraseStopsTheSequence) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Attach(config);
  events.onEventPass = [this] {
    if (events.eventPasses == 3) events.closing = true;
  };

  const auto start = std::chrono::steady_clock::now();
  Program(fiveBlocks);

  // The wait ended at once, well before its 819.2 s, and nothing more went out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(sim().Lines(), (std::vector<std::string>{code, "$E"}));
  EXPECT_EQ(result.outcome, ProgramOutcome::Abandoned);
  // The status line keeps the stage it had reached.
  EXPECT_EQ(Status(), "Erasing - wait");
}

TEST_F(DeviceTest, DeviceGoneDuringTheEraseEndsTheWaitPromptly) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Attach(config);
  events.onEventPass = [this] {
    if (events.eventPasses == 2) sim().HangUp();
  };

  const auto start = std::chrono::steady_clock::now();
  Program(fiveBlocks);

  EXPECT_EQ(Status(), "Erase failed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // No spinning: a handful of passes, not thousands.
  EXPECT_LT(events.eventPasses, 20);
  EXPECT_EQ(result.portError.kind, ComErrorKind::Gone);
}

TEST_F(DeviceTest, TimerKeepsFiringAfterTheWaitUntilRestarted) {
  Attach();
  ProgramSequence sequence(port, events);
  sequence.StartTimeout(50);
  EXPECT_FALSE(sequence.TimedOut);
  EXPECT_FALSE(events.TimerExpired());
  std::this_thread::sleep_for(milliseconds(80));
  EXPECT_TRUE(events.TimerExpired());
  sequence.StartTimeout(10'000);
  EXPECT_FALSE(events.TimerExpired());
}

// The wait's limit passes while the device says nothing: TimedOut, and no line counted.
TEST_F(DeviceTest, WaitForReplyEndsWithTheLimit) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Attach(config);
  ProgramSequence sequence(port, events);
  port.SendCommand("$E");

  EXPECT_FALSE(sequence.WaitForReply(500));

  EXPECT_TRUE(sequence.TimedOut);
  EXPECT_GE(events.eventPasses, 2);
}

}  // namespace
