// The Program sequence tells its front end each stage it enters with the status line's text
// for it; a run that stops enters no stage after the stop.
#include "tests/device/DeviceFixture.h"

namespace {

struct StageCase {
  const char* name;
  std::function<void(SimConfig&)> fault;
  std::vector<ProgramStage> stages;
};

void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

class StageTest : public DeviceTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageTest, StagesEnteredInOrder) {
  SimConfig config = QuickDevice();
  GetParam().fault(config);
  Attach(config);

  Program(PatternBytes(3 * 128));

  EXPECT_EQ(events.stages, GetParam().stages);
  std::vector<std::string> texts;
  for (const ProgramStage stage : events.stages) texts.push_back(ProgramStageText(stage));
  EXPECT_EQ(events.stageTexts, texts);
}

using S = ProgramStage;

INSTANTIATE_TEST_SUITE_P(
    Runs, StageTest,
    ::testing::Values(StageCase{"Healthy",
                                [](SimConfig&) {},
                                {S::Erasing, S::EraseConfirmed, S::Transferring, S::Done}},
                      StageCase{
                          "BootLoaderRefused", [](SimConfig& c) { c.bootCode = "999999"; }, {}},
                      StageCase{"EraseRefused",
                                [](SimConfig& c) { c.answerWith[SimCommand::Erase] = "NO"; },
                                {S::Erasing}},
                      StageCase{"ReceiveRefused",
                                [](SimConfig& c) { c.answerWith[SimCommand::Receive] = "NO"; },
                                {S::Erasing, S::EraseConfirmed}},
                      StageCase{"BlockRefused",
                                [](SimConfig& c) { c.faultAtBlock = 1; },
                                {S::Erasing, S::EraseConfirmed, S::Transferring}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
