// kelvarn-flash against a device whose lines end in CR LF, and against one whose line never
// ends although each of its bytes comes in time: the wire and the words a user gets.
#include "tests/cli/FlashFixture.h"
#include "tests/support/LineEndedLater.h"

namespace {

TEST_F(FlashTest, ProgramsADeviceThatEndsItsLinesWithCrLf) {
  SimConfig config = QuickDevice();
  config.crlf = true;
  Attach(config);
  const std::string bytes = PatternBytes(3 * FirmwareBlock + 5, 11);

  const FlashResult result = Flash({"program", files.File("f.bin", bytes)});

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, std::string(DeviceLine) +
                            "Erasing - wait\nErase OK\nProgramming...\nProgramming done\n");
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
  // Nothing but the commands, the frames and EOT: the LFs are not answered, nor sent.
  EXPECT_EQ(sim().Received(), std::string(IdentityOnTheWire) + "IV " + TestBootCode + "\r$E\r$P\r" +
                                  FramesOnTheWire(bytes) + "\x04");
}

struct TrickleCase {
  const char* name;
  std::vector<std::string> args;  // {file}: a firmware file
  SimCommand trickled;            // answered by a byte every 100 ms and never a CR
  std::string out;                // stdout: program's line for the device's answers
};

void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

class TrickledLine : public FlashTest, public ::testing::WithParamInterface<TrickleCase> {};

// "No reply" would send the user looking at the cable; the second line says the device did
// talk, only never ended its line.
TEST_P(TrickledLine, FailsAndSaysWhy) {
  SimConfig config = QuickDevice();
  config.trickleWithoutCr = {GetParam().trickled};
  Attach(config);
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "{file}") arg = files.File("f.bin", PatternBytes(2 * FirmwareBlock));
  }

  const LineEndedLater patience(sim(), std::chrono::seconds(30));
  const FlashResult result = Flash(args);

  EXPECT_FALSE(result.hung);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err,
            "No reply, Timeout\n" + Port() + " sent a line that did not end within 2 s\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TrickledLine,
    ::testing::Values(TrickleCase{"Identity", {"ident"}, SimCommand::Id},
                      TrickleCase{"Version", {"ident"}, SimCommand::Version},
                      TrickleCase{"Send", {"send", "HELLO"}, SimCommand::Other},
                      TrickleCase{
                          "BootStart", {"program", "{file}"}, SimCommand::BootStart, DeviceLine}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
