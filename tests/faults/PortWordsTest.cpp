// A port that cannot be opened is told alike by both front ends: the window's box and
// kelvarn-flash's stderr say the same lines for the same failure, the holder of a busy port
// named in both.
#include <cstdlib>

#include "tests/cli/FlashProcess.h"
#include "tests/faults/FaultFixture.h"

namespace {

class PortWords : public FaultFixture {
 protected:
  // kelvarn-flash with this process's mapping of `port` and no other.
  static EnvironmentChanges FlashMapping(ComPort port) {
    EnvironmentChanges changes = {{"KELVARN_BOOT_CODE", std::string(WindowTestBootCode)}};
    for (int n = 1; n <= 8; ++n) changes["KELVARN_COM" + std::to_string(n)] = std::nullopt;
    const std::string variable = "KELVARN_COM" + std::to_string(port);
    if (const char* device = std::getenv(variable.c_str())) changes[variable] = device;
    return changes;
  }

  // The window's box for a pick of `port`, and kelvarn-flash's stderr for the same port:
  // the same lines, the box's text whole.
  void ExpectTheSameLines(ComPort port) {
    PickPort(port - 1);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string box = boxes[0].text.toStdString();
    const std::string entry = "COM" + std::to_string(port);
    ASSERT_EQ(box.rfind(entry + " is not available\n", 0), 0U) << box;

    const FlashResult flash = RunFlashProcess({"--port", entry, "ident"}, FlashMapping(port));
    EXPECT_EQ(flash.exitStatus, 4) << flash.err;
    EXPECT_EQ(flash.err, box + "\n");
    EXPECT_EQ(flash.out, "");
  }
};

TEST_F(PortWords, MissingPortIsToldAlike) {
  MakeMissing(3);
  ExpectTheSameLines(3);
}

// Another kelvarn-flash holds the port through an erase long enough for both to try it.
TEST_F(PortWords, BusyPortIsToldAlikeWithItsHolder) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Erase] = 5000ms;
  KelvarnSim& sim = AttachDevice(1, config);
  FlashProcess holder(
      {"--port", sim.SlavePath(), "program", files.File("held.bin", PatternBytes(500, 5))},
      FlashMapping(1));
  ASSERT_TRUE(sim.WaitForLines(2, 20s)) << "the holder did not start its erase";
  const std::string held = "kelvarn-flash (process " + std::to_string(holder.Pid()) + ")";

  ExpectTheSameLines(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.toStdString().ends_with(
      "\n" + sim.SlavePath() + " is open in " + held +
      "\nfix: close it there, or end that program (kill " + std::to_string(holder.Pid()) + ")"))
      << "no holder named: " << boxes[0].text.toStdString();

  const FlashResult result = holder.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sim.Lines().size(), 3u) << "the window or the second loader reached the device";
}

}  // namespace
