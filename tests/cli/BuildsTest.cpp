// What the Windows build must do as the native one does, and what only Windows has: paths
// outside ASCII, two boards at once, ports above COM8.
#include <filesystem>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "testkit/Probe.h"

namespace {

class BothBuilds : public ::testing::TestWithParam<FlashBackend> {};

TEST_P(BothBuilds, FirmwareInAFolderNamedOutsideAscii) {
  const FlashRunner runner(GetParam());
  KelvarnSim sim(QuickDevice());
  TempDir files;
  const std::filesystem::path folder = files.path() /
                                       "Pr\xC3\xBC"
                                       "fling \xCE\xBB";
  std::filesystem::create_directory(folder);
  const std::string image = PatternBytes(3 * FirmwareBlock + 17);
  const std::string file = (folder / "firmware.zip").string();
  std::ofstream(file, std::ios::binary)
      .write(image.data(), static_cast<std::streamsize>(image.size()));

  const FlashResult result = runner.Run(
      {"--port", runner.AttachPort(1, sim.SlavePath()), "program", runner.PathArgument(file)},
      FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(LastLine(result.out), "Programming done");
  EXPECT_EQ(sim.Image(), FilledImage(image));
}

// The device's Latin-1 bytes reach a script as UTF-8, as the window shows them.
TEST_P(BothBuilds, ReplyOutsideAsciiPrintedAsUtf8) {
  const FlashRunner runner(GetParam());
  SimConfig config = QuickDevice();
  config.identity = "Ger\xE4t";
  KelvarnSim sim(config);

  const FlashResult result =
      runner.Run({"--port", runner.AttachPort(1, sim.SlavePath()), "ident"}, FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Ger\xC3\xA4t, " + config.version + "\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, BothBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

TEST(FlashUnderWine, TwoBoardsProgrammedAtOnce) {
  const FlashRunner runner(FlashBackend::Wine);
  // At the line rate, so that both transfers are still running when the other starts.
  SimConfig config = QuickDevice();
  config.paced = true;
  KelvarnSim first(config);
  KelvarnSim second(config);
  TempDir files;
  const std::string firstImage = PatternBytes(16 * 1024 + 5, 1);
  const std::string secondImage = PatternBytes(16 * 1024 + 77, 2);

  auto a = runner.Start({"--port", runner.AttachPort(1, first.SlavePath()), "program",
                         runner.PathArgument(files.File("a.bin", firstImage))},
                        FlashEnvironment());
  auto b = runner.Start({"--port", runner.AttachPort(2, second.SlavePath()), "program",
                         runner.PathArgument(files.File("b.bin", secondImage))},
                        FlashEnvironment());
  const FlashResult resultA = WithUnixLineEnds(a->Wait(std::chrono::seconds(120)));
  const FlashResult resultB = WithUnixLineEnds(b->Wait(std::chrono::seconds(120)));

  EXPECT_EQ(resultA.exitStatus, 0) << resultA.err;
  EXPECT_EQ(resultB.exitStatus, 0) << resultB.err;
  EXPECT_EQ(CutSummary(resultA.err, firstImage.size()), TenthLines(100));
  EXPECT_EQ(first.Image(), FilledImage(firstImage));
  EXPECT_EQ(second.Image(), FilledImage(secondImage));
}

// Windows opens COM10 and above only as \\.\COMn; Wine's come from its DOS device links.
TEST(FlashUnderWine, PortAboveEightByNumberAndByDeviceName) {
  const FlashRunner runner(FlashBackend::Wine);
  KelvarnSim sim(QuickDevice());
  PointWineDevice("com12", sim.SlavePath());
  const std::string expected = SimConfig{}.identity + ", " + SimConfig{}.version + "\n";
  for (const std::string port : {"COM12", "com12", "\\\\.\\COM12"}) {
    const FlashResult result = runner.Run({"--port", port, "ident"}, FlashEnvironment());
    EXPECT_EQ(result.exitStatus, 0) << port << ": " << result.err;
    EXPECT_EQ(result.out, expected) << port;
  }
  EXPECT_EQ(sim.Lines().size(), 6U);
}

}  // namespace
