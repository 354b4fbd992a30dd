// What Program's result carries besides its outcome: the replies, the port's error, the
// transfer's bytes and seconds, and a code given by the caller.
#include "tests/device/DeviceFixture.h"

namespace {

struct ResultCase {
  const char* name;
  std::function<void(SimConfig&)> fault;
  std::size_t fileBytes;
  ProgramOutcome outcome;
  std::vector<std::string> replies;
  bool transferStarted;
  std::uint64_t bytes;
  ComErrorKind portError;
};

class ResultTest : public DeviceTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, CarriesWhatTheRunSaw) {
  const ResultCase& c = GetParam();
  SimConfig config = QuickDevice();
  c.fault(config);
  Attach(config);
  request.receiveLimitMs = 800;

  Program(PatternBytes(c.fileBytes));

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.replies, c.replies);
  EXPECT_EQ(result.transferStarted, c.transferStarted);
  EXPECT_EQ(result.bytes, c.bytes);
  EXPECT_EQ(result.portError.kind, c.portError);
  if (c.transferStarted) {
    EXPECT_GT(result.seconds, 0.0);
  } else {
    EXPECT_EQ(result.seconds, 0.0);
  }
  EXPECT_TRUE(result.fileError.empty());
}

const std::vector<std::string> threeOks = {"OK", "OK", "OK"};

INSTANTIATE_TEST_SUITE_P(
    Runs, ResultTest,
    ::testing::Values(
        // The short last block counts whole, fill and all.
        ResultCase{"Done", [](SimConfig&) {}, 300, ProgramOutcome::Done, threeOks, true, 384,
                   ComErrorKind::None},
        ResultCase{"NakAtThirdBlock", [](SimConfig& c) { c.faultAtBlock = 2; }, 640,
                   ProgramOutcome::TransferFailed, threeOks, true, 256, ComErrorKind::None},
        ResultCase{"EotUnanswered", [](SimConfig& c) { c.eotAnswer.reset(); }, 256,
                   ProgramOutcome::TransferFailed, threeOks, true, 256, ComErrorKind::TimedOut},
        ResultCase{"HangUpInMidTransfer", [](SimConfig& c) { c.hangUpAtBlock = 1; }, 640,
                   ProgramOutcome::TransferFailed, threeOks, true, 128, ComErrorKind::Gone},
        ResultCase{"ReceiveRefused",
                   [](SimConfig& c) { c.answerWith[SimCommand::Receive] = "NO"; },
                   300,
                   ProgramOutcome::ReceiveFailed,
                   {"OK", "OK", "NO"},
                   false,
                   0,
                   ComErrorKind::None},
        ResultCase{"ReceiveUnanswered",
                   [](SimConfig& c) { c.unanswered = {SimCommand::Receive}; },
                   300,
                   ProgramOutcome::ReceiveFailed,
                   {"OK", "OK"},
                   false,
                   0,
                   ComErrorKind::TimedOut},
        ResultCase{"BootStartRefused",
                   [](SimConfig& c) { c.bootCode = "654321"; },
                   300,
                   ProgramOutcome::BootLoaderRefused,
                   {"ER"},
                   false,
                   0,
                   ComErrorKind::None}),
    [](const auto& row) { return std::string(row.param.name); });

struct GivenCase {
  const char* name;
  std::optional<std::string> environment;  // KELVARN_BOOT_CODE; unset: none
  std::string given;
  ProgramOutcome outcome;
  std::vector<std::string> lines;  // command lines the device received
};

class GivenCodeTest : public DeviceTest, public ::testing::WithParamInterface<GivenCase> {};

// A code given by the caller is used as it is, before the environment, and nobody is asked.
TEST_P(GivenCodeTest, IsUsedAsGiven) {
  const GivenCase& c = GetParam();
  Attach();
  if (c.environment) {
    ::setenv("KELVARN_BOOT_CODE", c.environment->c_str(), 1);
  } else {
    ::unsetenv("KELVARN_BOOT_CODE");
  }
  request.accessCode.given = &c.given;

  Program(PatternBytes(200));

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(sim().Lines(), c.lines);
  EXPECT_TRUE(events.questions.empty());
  EXPECT_FALSE(result.accessCodeAsked.has_value());
  EXPECT_EQ(c.given, GetParam().given) << "the caller's copy is the caller's";
}

const std::vector<std::string> fullRun = {std::string("IV ") + TestBootCode, "$E", "$P"};

INSTANTIATE_TEST_SUITE_P(
    Codes, GivenCodeTest,
    ::testing::Values(
        GivenCase{"WithoutEnvironment", std::nullopt, TestBootCode, ProgramOutcome::Done, fullRun},
        GivenCase{"BeforeTheEnvironment", "111111", TestBootCode, ProgramOutcome::Done, fullRun},
        GivenCase{
            "Refused", std::nullopt, "654321", ProgramOutcome::BootLoaderRefused, {"IV 654321"}},
        GivenCase{"NotSixDigits", TestBootCode, "12345", ProgramOutcome::AccessCodeMalformed, {}},
        GivenCase{"Empty", TestBootCode, "", ProgramOutcome::AccessCodeMalformed, {}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
