// Each way the Program sequence ends, with the words the status line shows and the kind of
// end a front end goes by.
#include <gtest/gtest.h>

#include "device/ProgramOutcome.h"
#include "device/ProgramStage.h"

namespace {

struct OutcomeCase {
  const char* name;
  ProgramOutcome outcome;
  std::string text;
  ProgramEnd end;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class OutcomeTable : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTable, GivesTheWordsAndTheKindOfEnd) {
  const OutcomeCase& c = GetParam();
  EXPECT_EQ(ProgramOutcomeText(c.outcome), c.text);
  EXPECT_EQ(ProgramOutcomeEnd(c.outcome), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeTable,
    ::testing::Values(
        OutcomeCase{"Done", ProgramOutcome::Done, "Programming done", ProgramEnd::Done},
        OutcomeCase{"NoFileSelected", ProgramOutcome::NoFileSelected, "No file selected",
                    ProgramEnd::FileProblem},
        OutcomeCase{"FileMissing", ProgramOutcome::FileMissing, "File does not exist",
                    ProgramEnd::FileProblem},
        OutcomeCase{"NotRegularFile", ProgramOutcome::NotRegularFile, "Not a regular file",
                    ProgramEnd::FileProblem},
        OutcomeCase{"FileEmpty", ProgramOutcome::FileEmpty, "File is empty",
                    ProgramEnd::FileProblem},
        OutcomeCase{"AccessCodeMissing", ProgramOutcome::AccessCodeMissing,
                    "Boot loader access code not set", ProgramEnd::NoAccessCode},
        OutcomeCase{"AccessCodeMalformed", ProgramOutcome::AccessCodeMalformed,
                    "Boot loader access code must be six digits", ProgramEnd::NoAccessCode},
        OutcomeCase{"NoReply", ProgramOutcome::NoReply, "No reply, Timeout",
                    ProgramEnd::DeviceFailed},
        OutcomeCase{"BootLoaderRefused", ProgramOutcome::BootLoaderRefused,
                    "Can not start the boot loader", ProgramEnd::DeviceFailed},
        OutcomeCase{"EraseFailed", ProgramOutcome::EraseFailed, "Erase failed",
                    ProgramEnd::DeviceFailed},
        OutcomeCase{"ReceiveFailed", ProgramOutcome::ReceiveFailed, "Programming failed",
                    ProgramEnd::DeviceFailed},
        OutcomeCase{"TransferFailed", ProgramOutcome::TransferFailed, "Programming failed",
                    ProgramEnd::DeviceFailed},
        OutcomeCase{"FileUnreadable", ProgramOutcome::FileUnreadable, "", ProgramEnd::FileProblem},
        OutcomeCase{"Abandoned", ProgramOutcome::Abandoned, "", ProgramEnd::DeviceFailed}),
    [](const auto& row) { return std::string(row.param.name); });

// A good run's last words are its last stage's, so the two never tell a user different things.
TEST(OutcomeTable, DoneSaysWhatTheLastStageSays) {
  EXPECT_STREQ(ProgramOutcomeText(ProgramOutcome::Done), ProgramStageText(ProgramStage::Done));
}

}  // namespace
