// Program with no code in the environment: the code from the credential store, else the
// front end's answer through OperationEvents::AskAccessCode, kept for the run and, when asked,
// in the store. A real keyring, kelvarn-sim on a pseudo-terminal, the sequence in-process.
#include <cstdlib>
#include <optional>

#include "device/BootAccessCode.h"
#include "tests/device/DeviceFixture.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/SecretServiceSession.h"

namespace {

class AskForCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KELVARN_BOOT_CODE");
    // Each test is a fresh start of the program.
    ForgetThisRun();
  }
  void TearDown() override {
    port.Close();
    ForgetThisRun();
  }

  void Attach(const std::string& deviceCode) {
    SimConfig config = QuickDevice();
    config.bootCode = deviceCode;
    device = std::make_unique<KelvarnSim>(std::move(config));
    port.SetDevice(device->SlavePath());
    ASSERT_TRUE(port.Open(Mode)) << ComErrorText(port.LastError());
    // The user answers as the test sets `answer`.
    events.answer = [this](const AccessCodeQuestion&) { return answer; };
  }
  ProgramOutcome Program() {
    ProgramRequest request;
    request.path = files.File("firmware.bin", PatternBytes(2 * FirmwareBlock));
    result = ::Program(port, request, events);
    return result.outcome;
  }
  std::string Received() { return device->Received(); }
  std::string Status() const { return result.statusText; }
  std::optional<std::string> Stored() {
    std::string code;
    const StoreResult read = ReadStoredCode(code);
    EXPECT_TRUE(read.status == StoreStatus::Done || read.status == StoreStatus::NotFound)
        << read.reason;
    return read.status == StoreStatus::Done ? std::optional<std::string>(code) : std::nullopt;
  }

  std::unique_ptr<KelvarnSim> device;
  SerialPort port{""};
  RecordingEvents events;
  std::optional<AccessCodeAnswer> answer;
  ProgramResult result;
  TempDir files;
};

// How the user answers the box, and what Program does with it.
struct AnswerCase {
  const char* name;
  std::optional<AccessCodeAnswer> answer;
  ProgramOutcome outcome;
  const char* status;
  bool sent;        // "IV <code>" reached the device
  bool stored;      // the store holds the code afterwards
  bool keptForRun;  // a second Program goes ahead without asking
};

class AnswerTest : public AskForCodeTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, ProgramsWithTheAnswer) {
  const AnswerCase& c = GetParam();
  SecretServiceSession session;
  Attach(StoredCode);
  answer = c.answer;

  EXPECT_EQ(Program(), c.outcome);
  EXPECT_EQ(Status(), c.status);
  ASSERT_TRUE(result.accessCodeAsked.has_value());
  EXPECT_TRUE(result.accessCodeAsked->storeReachable);
  ASSERT_EQ(events.questions.size(), 1u);
  EXPECT_TRUE(events.questions[0].storeReachable);
  EXPECT_EQ(events.questions[0].storeProblem, "");
  EXPECT_EQ(Received().find(std::string("IV ") + StoredCode) != std::string::npos, c.sent)
      << Received();
  if (!c.sent) {
    EXPECT_EQ(Received(), "");
  }
  EXPECT_EQ(Stored(), c.stored ? std::optional<std::string>(StoredCode) : std::nullopt);
  EXPECT_TRUE(events.notRemembered.empty());

  // The next click in the same run.
  answer.reset();
  EXPECT_EQ(Program(), c.keptForRun ? ProgramOutcome::Done : ProgramOutcome::AccessCodeMissing);
  EXPECT_EQ(events.questions.size(), c.keptForRun ? 1u : 2u);

  // The next start of the program: only the store is left.
  ForgetThisRun();
  EXPECT_EQ(Program(), c.stored ? ProgramOutcome::Done : ProgramOutcome::AccessCodeMissing);
  EXPECT_EQ(FilesHolding(session.Folder(), StoredCode), std::vector<std::string>());
  EXPECT_EQ(FilesHolding(files.path(), StoredCode), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(AnswerCase{"Cancel", std::nullopt, ProgramOutcome::AccessCodeMissing,
                                 "Boot loader access code not set", false, false, false},
                      AnswerCase{"FiveDigits", AccessCodeAnswer{"48016", true},
                                 ProgramOutcome::AccessCodeMalformed,
                                 "Boot loader access code must be six digits", false, false, false},
                      AnswerCase{"ForThisRun", AccessCodeAnswer{StoredCode, false},
                                 ProgramOutcome::Done, "Programming done", true, false, true},
                      AnswerCase{"Remembered", AccessCodeAnswer{StoredCode, true},
                                 ProgramOutcome::Done, "Programming done", true, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AskForCodeTest, StoredCodeGoesOutWithoutAsking) {
  SecretServiceSession session;
  ASSERT_EQ(WriteStoredCode(StoredCode).status, StoreStatus::Done);
  Attach(StoredCode);

  EXPECT_EQ(Program(), ProgramOutcome::Done);
  EXPECT_TRUE(events.questions.empty());
  EXPECT_EQ(Received().rfind(std::string("IV ") + StoredCode + "\r", 0), 0u) << Received();
}

TEST_F(AskForCodeTest, EnvironmentComesBeforeTheStore) {
  SecretServiceSession session;
  ASSERT_EQ(WriteStoredCode(OtherCode).status, StoreStatus::Done);
  Attach(StoredCode);
  ::setenv("KELVARN_BOOT_CODE", StoredCode, 1);

  EXPECT_EQ(Program(), ProgramOutcome::Done);
  ::unsetenv("KELVARN_BOOT_CODE");
  EXPECT_TRUE(events.questions.empty());
  EXPECT_EQ(Received().find(OtherCode), std::string::npos);
}

// A device that refuses the code: a remembered code stays in the store, and the copy of the
// run goes, so that a mistyped code can be typed again.
TEST_F(AskForCodeTest, RefusedCodeStaysStoredAndIsAskedAgain) {
  SecretServiceSession session;
  Attach(OtherCode);
  answer = AccessCodeAnswer{StoredCode, true};

  EXPECT_EQ(Program(), ProgramOutcome::BootLoaderRefused);
  EXPECT_EQ(Status(), "Can not start the boot loader");
  EXPECT_EQ(Stored(), std::optional<std::string>(StoredCode));

  // The store answers now: no question, the same refusal.
  EXPECT_EQ(Program(), ProgramOutcome::BootLoaderRefused);
  EXPECT_EQ(events.questions.size(), 1u);

  // Typed for this run only: gone after the refusal, asked for again.
  ASSERT_EQ(DeleteStoredCode().status, StoreStatus::Done);
  answer = AccessCodeAnswer{StoredCode, false};
  EXPECT_EQ(Program(), ProgramOutcome::BootLoaderRefused);
  answer = AccessCodeAnswer{OtherCode, false};
  EXPECT_EQ(Program(), ProgramOutcome::Done);
  EXPECT_EQ(events.questions.size(), 3u);
  EXPECT_EQ(Stored(), std::nullopt);
}

// No Secret Service: the box is told why it cannot remember, and the run goes on.
TEST_F(AskForCodeTest, AbsentStoreIsNamedInTheQuestion) {
  SecretServiceSession session(SecretServiceSession::Service::None);
  Attach(StoredCode);
  answer = AccessCodeAnswer{StoredCode, true};

  EXPECT_EQ(Program(), ProgramOutcome::Done);
  ASSERT_EQ(events.questions.size(), 1u);
  EXPECT_FALSE(events.questions[0].storeReachable);
  EXPECT_EQ(events.questions[0].storeProblem,
            "the Secret Service: no Secret Service answers in this D-Bus session");
  EXPECT_TRUE(events.notRemembered.empty());
  // Kept for the run all the same.
  EXPECT_EQ(Program(), ProgramOutcome::Done);
  EXPECT_EQ(events.questions.size(), 1u);
}

}  // namespace
