// Several kelvarn-flash processes at once: one per port works, two on one port do not.
#include <chrono>

#include "tests/cli/FlashFixture.h"

namespace {

TEST(ConcurrentFlash, TwoBoardsProgrammedAtOnce) {
  // At the line rate, so that both transfers are still running when the other starts.
  SimConfig config = QuickDevice();
  config.paced = true;
  KelvarnSim first(config);
  KelvarnSim second(config);
  TempDir files;
  const std::string firstImage = PatternBytes(16 * 1024 + 5, 1);
  const std::string secondImage = PatternBytes(16 * 1024 + 77, 2);

  FlashProcess a({"--port", first.SlavePath(), "program", files.File("a.bin", firstImage)},
                 FlashEnvironment());
  FlashProcess b({"--port", second.SlavePath(), "program", files.File("b.bin", secondImage)},
                 FlashEnvironment());
  const FlashResult resultA = a.Wait();
  const FlashResult resultB = b.Wait();

  EXPECT_EQ(resultA.exitStatus, 0) << resultA.err;
  EXPECT_EQ(resultB.exitStatus, 0) << resultB.err;
  EXPECT_EQ(first.Image(), FilledImage(firstImage));
  EXPECT_EQ(second.Image(), FilledImage(secondImage));
}

TEST(ConcurrentFlash, SecondProcessOnTheSamePortIsTurnedAway) {
  SimConfig config = QuickDevice();
  // Long enough for the second process to try the port while the first holds it.
  config.delays[SimCommand::Erase] = std::chrono::milliseconds(3000);
  KelvarnSim sim(config);
  TempDir files;
  const std::string image = PatternBytes(1000);

  FlashProcess holder({"--port", sim.SlavePath(), "program", files.File("f.bin", image)},
                      FlashEnvironment());
  ASSERT_TRUE(sim.WaitForLines(2, std::chrono::seconds(20)));  // the erase has begun
  const int holderPid = holder.Pid();
  const FlashResult intruder =
      RunFlashProcess({"--port", sim.SlavePath(), "ident"}, FlashEnvironment());
  const FlashResult result = holder.Wait();

  EXPECT_EQ(intruder.exitStatus, 4);
  // The reason and what usually holds a port, then who holds this one, with the fix.
  EXPECT_EQ(intruder.err.rfind(sim.SlavePath() + " is in use by another program; ", 0), 0U)
      << intruder.err;
  const std::string pid = std::to_string(holderPid);
  EXPECT_EQ(intruder.err.substr(intruder.err.find('\n')),
            "\n" + sim.SlavePath() + " is open in kelvarn-flash (process " + pid +
                ")\nfix: close it there, or end that program (kill " + pid + ")\n")
      << intruder.err;
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sim.Image(), FilledImage(image));
  // The intruder's ident never reached the device: ID, IV, the start, "$E" and "$P" are the
  // holder's.
  EXPECT_EQ(sim.Lines().size(), 5U);
}

}  // namespace
