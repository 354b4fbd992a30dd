// Program's identity step (ProgramRequest::identity): ID and IV before the boot loader, a
// board refused there gets nothing more; and the image's size and SHA-256 in every result.
#include <optional>

#include "device/Sha256.h"
#include "tests/device/DeviceFixture.h"

namespace {

std::string HashOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

const std::string Code = std::string("IV ") + TestBootCode;

struct StepCase {
  const char* name;
  std::optional<SimCommand> unanswered;  // a command the device takes and does not answer
  bool refuse = false;                   // the check says no
  std::optional<std::string> id;         // what the step should have found
  std::optional<std::string> version;
  std::vector<std::string> lines;  // every command line the device received
  ProgramOutcome outcome = ProgramOutcome::Done;
};

const std::vector<std::string> WholeRun = {"ID", "IV", Code, "$E", "$P"};

class IdentityStep : public DeviceTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(IdentityStep, AsksAndDecides) {
  const StepCase& c = GetParam();
  SimConfig config = QuickDevice();
  if (c.unanswered) config.unanswered.insert(*c.unanswered);
  Attach(config);
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> seen;
  IdentityCheck check;
  check.refuse = [&](const std::optional<std::string>& id,
                     const std::optional<std::string>& version) -> std::optional<std::string> {
    seen.emplace_back(id, version);
    if (c.refuse) return std::string("not this one");
    return std::nullopt;
  };
  request.identity = check;
  const std::string image = PatternBytes(300, 7);

  Program(image);

  EXPECT_EQ(result.outcome, c.outcome) << Status();
  EXPECT_EQ(result.id, c.id);
  EXPECT_EQ(result.version, c.version);
  ASSERT_EQ(events.identified.size(), 1U);
  EXPECT_EQ(events.identified[0].first, c.id);
  EXPECT_EQ(events.identified[0].second, c.version);
  ASSERT_EQ(seen.size(), 1U);  // the check is asked once, with the same answers
  EXPECT_EQ(seen[0], events.identified[0]);
  if (c.outcome == ProgramOutcome::Done) {
    EXPECT_EQ(sim().Image(), FilledImage(image));
  } else {
    EXPECT_EQ(Status(), "not this one");
    EXPECT_TRUE(sim().Frames().empty());
    EXPECT_TRUE(events.stages.empty());
  }
  EXPECT_TRUE(Eventually([&] { return sim().Lines().size() >= c.lines.size(); }));
  EXPECT_EQ(sim().Lines(), c.lines);
  EXPECT_EQ(result.size, static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(result.sha256, HashOf(image));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityStep,
    ::testing::Values(
        StepCase{"BothAnsweredGoesOn", std::nullopt, false, "KELVARN KFL-200", "1.02", WholeRun},
        StepCase{"RefusedGetsNothingAfterIv",
                 std::nullopt,
                 true,
                 "KELVARN KFL-200",
                 "1.02",
                 {"ID", "IV"},
                 ProgramOutcome::UnexpectedDevice},
        // A silent ID is not a refusal by itself, and IV is still asked.
        StepCase{"SilentIdGoesOn", SimCommand::Id, false, std::nullopt, "1.02", WholeRun},
        StepCase{"SilentIvGoesOn", SimCommand::Version, false, "KELVARN KFL-200", std::nullopt,
                 WholeRun},
        StepCase{"SilentIdRefused",
                 SimCommand::Id,
                 true,
                 std::nullopt,
                 "1.02",
                 {"ID", "IV"},
                 ProgramOutcome::UnexpectedDevice}),
    [](const auto& row) { return std::string(row.param.name); });

// The window's Program (no identity): the boot loader is the first line, as it always was.
TEST_F(DeviceTest, WithoutIdentityNothingIsAsked) {
  Attach();
  Program(PatternBytes(200));
  EXPECT_TRUE(result.ok) << Status();
  EXPECT_TRUE(Eventually([&] { return sim().Lines().size() >= 3; }));
  EXPECT_EQ(sim().Lines(), (std::vector<std::string>{Code, "$E", "$P"}));
  EXPECT_FALSE(result.id.has_value());
  EXPECT_FALSE(result.version.has_value());
  EXPECT_TRUE(events.identified.empty());
}

// A check without a refusal asks and goes on, whatever the answers.
TEST_F(DeviceTest, IdentityWithoutRefusalGoesOn) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Id, SimCommand::Version};
  Attach(config);
  request.identity = IdentityCheck{};
  Program(PatternBytes(200));
  EXPECT_TRUE(result.ok) << Status();
  ASSERT_EQ(events.identified.size(), 1U);
  EXPECT_FALSE(events.identified[0].first.has_value());
  EXPECT_FALSE(events.identified[0].second.has_value());
}

// Every run that opened the file says which image it meant, however far it came; the done
// run's is of what was read for the blocks.
struct ImageCase {
  const char* name;
  SimConfig config;
  ProgramOutcome outcome;
};

SimConfig WithFaultAtBlock(int block) {
  SimConfig config = QuickDevice();
  config.faultAtBlock = block;
  return config;
}

SimConfig WithCode(const char* code) {
  SimConfig config = QuickDevice();
  config.bootCode = code;
  return config;
}

SimConfig WithUnanswered(SimCommand command) {
  SimConfig config = QuickDevice();
  config.unanswered = {command};
  return config;
}

class ImageFingerprint : public DeviceTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageFingerprint, IsOfTheWholeFile) {
  Attach(GetParam().config);
  request.eraseLimitMs = 300;
  // More than one read of the file, and a short last block.
  const std::string image = PatternBytes(3 * 4096 + 77, 5);
  Program(image);
  EXPECT_EQ(result.outcome, GetParam().outcome) << Status();
  EXPECT_EQ(result.size, static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(result.sha256, HashOf(image));
}

INSTANTIATE_TEST_SUITE_P(Ends, ImageFingerprint,
                         ::testing::Values(ImageCase{"Done", QuickDevice(), ProgramOutcome::Done},
                                           ImageCase{"BlockRefused", WithFaultAtBlock(40),
                                                     ProgramOutcome::TransferFailed},
                                           ImageCase{"BootLoaderRefused", WithCode("654321"),
                                                     ProgramOutcome::BootLoaderRefused},
                                           ImageCase{"EraseUnanswered",
                                                     WithUnanswered(SimCommand::Erase),
                                                     ProgramOutcome::EraseFailed}),
                         [](const auto& row) { return std::string(row.param.name); });

// Not opened, nothing to say of it.
TEST_F(DeviceTest, NoImageWithoutAnOpenFile) {
  Attach();
  ProgramPath(files.Path("missing.bin"));
  EXPECT_EQ(result.outcome, ProgramOutcome::FileMissing);
  EXPECT_FALSE(result.size.has_value());
  EXPECT_TRUE(result.sha256.empty());
}

// The done run's digest is of the bytes read for the blocks: a file changed in place after
// the open but before the blocks (here during the erase) is what went out, and said so.
TEST_F(DeviceTest, DoneDigestIsOfWhatWasSent) {
  Attach();
  const std::string before = PatternBytes(1000, 1);
  const std::string after = PatternBytes(1000, 2);
  const std::string path = files.File("firmware.bin", before);
  events.onStage = [&](ProgramStage stage, const std::string&) {
    if (stage == ProgramStage::Erasing) files.File("firmware.bin", after);
  };
  ProgramPath(path);
  ASSERT_TRUE(result.ok) << Status();
  EXPECT_EQ(sim().Image(), FilledImage(after));
  EXPECT_EQ(result.sha256, HashOf(after));
}

}  // namespace
