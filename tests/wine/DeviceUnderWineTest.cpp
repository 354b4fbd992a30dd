// The device operations, built for Windows and run under Wine, held to the same cases as the
// native build: each case runs through kelvarn-probe on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/Protocol.h"
#include "sim/KelvarnSim.h"
#include "tests/probe/ProbeCommands.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/WineSkip.h"
#include "tests/support/TempFiles.h"

namespace {

using std::chrono::milliseconds;

// Goes to both sides: the simulator's `bootCode` and the probe's `KELVARN_BOOT_CODE`. They agree
// unless a case changes the simulator's, as `WrongAccessCode` does.
constexpr const char* Code = "123456";

SimConfig QuickDevice() {
  SimConfig config;
  config.bootCode = Code;
  // With the configured delays gone, the only ones in play are those a case adds itself.
  config.delays.clear();
  return config;
}

// How a path of this machine is named inside Wine.
std::string PathFor(ProbeBackend backend, const std::string& path) {
  if (backend == ProbeBackend::Native) return path;
  // Expects an absolute path, since Wine's Z: drive stands for the root directory: "/tmp/x/fw.bin"
  // becomes "Z:\tmp\x\fw.bin".
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string Hex(const std::string& bytes) { return ProbeHexEncode(bytes); }

// The status texts the probe reports, decoded.
std::vector<std::string> Statuses(Probe& probe) {
  std::vector<std::string> texts;
  const std::string line = probe.Call("statuses");
  if (line == "none") return texts;
  std::size_t start = 0;
  // For "41,42" the pieces start at 0 and 3. The last `find` gives npos, which `min` brings down
  // to the size 5, so `start` becomes 6 and the loop ends; an uncapped npos + 1 would wrap to 0
  // and begin again. The `<=` keeps an empty text after a trailing comma.
  while (start <= line.size()) {
    const std::size_t comma = std::min(line.find(',', start), line.size());
    texts.push_back(ProbeHexDecode(line.substr(start, comma - start)));
    start = comma + 1;
  }
  return texts;
}

// One simulated device with a probe joined to it as port 1, already opened and selected when a
// test body begins. The checks are EXPECT because gtest's ASSERT macros return and so cannot stand
// in a constructor; a failed open is recorded and the case runs on.
struct DeviceOnProbe {
  DeviceOnProbe(ProbeBackend backend, SimConfig config)
      : sim(std::move(config)),
        probe(
            ProbeOptions{backend, {{1, sim.SlavePath()}}, {{"KELVARN_BOOT_CODE", Code}}, {}, {}}) {
    EXPECT_EQ(probe.Call("open 1 115200,n,8,1"), "true");
    EXPECT_EQ(probe.Call("select 0"), "ok");
  }
  // Must stay declared before `probe`: members are built in this order and the probe's options
  // need `SlavePath()`. Destruction runs the other way, so the device outlives the probe using it.
  KelvarnSim sim;
  Probe probe;
};

class DeviceUnderWine : public ::testing::TestWithParam<ProbeBackend> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(GetParam()); }
};

TEST_P(DeviceUnderWine, IdentShowsIdentityAndVersion) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  DeviceOnProbe d(GetParam(), config);
  EXPECT_EQ(d.probe.Call("ident"), "ok");
  EXPECT_EQ(d.probe.Call("get 1"), Hex("UNIT, 2.10"));
  EXPECT_EQ(d.probe.Call("get 3"), Hex("OK"));
  EXPECT_EQ(d.sim.Lines(), (std::vector<std::string>{"ID", "IV"}));
}

TEST_P(DeviceUnderWine, FreeCommandIsCutTo255AndItsReplyShown) {
  DeviceOnProbe d(GetParam(), QuickDevice());
  const std::string typed(300, 'c');
  EXPECT_EQ(d.probe.Call("field 4 " + Hex(typed)), "ok");
  EXPECT_EQ(d.probe.Call("key 13"), "ok");
  // The simulator receives on its own time, so the bytes are awaited before they are compared: 255
  // characters and the carriage return make 256.
  ASSERT_TRUE(d.sim.WaitForBytes(256, std::chrono::seconds(5)));
  EXPECT_EQ(d.sim.Received(), std::string(255, 'c') + "\r");
  EXPECT_EQ(d.probe.Call("get 3"), Hex(std::string(255, 'c')));
  EXPECT_EQ(d.probe.Call("get 4"), "-");
}

// The identity request is answered here and only the version is not, yet field 1 ends up empty
// instead of holding half the answer. The probe still says "ok" to `ident`; the failure shows in
// field 3.
TEST_P(DeviceUnderWine, UnansweredVersionEmptiesTheIdentity) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Version};
  DeviceOnProbe d(GetParam(), config);
  EXPECT_EQ(d.probe.Call("ident"), "ok");
  EXPECT_EQ(d.probe.Call("get 1"), "-");
  EXPECT_EQ(d.probe.Call("get 3"), Hex("No reply, Timeout"));
}

struct TransferCase {
  const char* name;
  std::size_t size;
  std::string progress;  // "MAX P1,P2,..."
};

// `Positions(3)` gives "1,2,3,0": one step for each block, then the return to zero.
std::string Positions(int last) {
  std::string out;
  for (int i = 1; i <= last; ++i) out += std::to_string(i) + ",";
  return out + "0";
}

class TransferUnderWine : public ::testing::TestWithParam<std::tuple<ProbeBackend, TransferCase>> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(std::get<0>(GetParam())); }
};

TEST_P(TransferUnderWine, ImageArrivesExact) {
  const auto& [backend, c] = GetParam();
  TempDir dir;
  const std::string file = PatternBytes(c.size, 7);
  const std::string path = dir.File("fw.bin", file);
  DeviceOnProbe d(backend, QuickDevice());

  EXPECT_EQ(d.probe.Call("field 2 " + Hex(PathFor(backend, path))), "ok");
  EXPECT_EQ(d.probe.Call("program"), "ok");

  // The whole list is compared, so an additional, missing or reordered status fails the case. The
  // leading empty text is the status being cleared before the erase.
  const std::vector<std::string> stages = {"", "Erasing - wait", "Erase OK", "Programming...",
                                           "Programming done"};
  EXPECT_EQ(Statuses(d.probe), stages);
  EXPECT_EQ(d.probe.Call("progress"), c.progress);
  // Neither size fills its last block, so the image is compared with the filled form of the file
  // and not with its bare bytes.
  EXPECT_EQ(d.sim.Image(), FilledImage(file));
  EXPECT_TRUE(d.sim.TransferDone());
}

// Blocks carry 128 bytes: 300 bytes need 3 blocks, the last holding 44, and 33000 need 258, which
// takes the count past what a one-byte block number can hold.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TransferUnderWine,
    ::testing::Combine(::testing::Values(ProbeBackend::Native, ProbeBackend::Wine),
                       ::testing::Values(TransferCase{"ShortLastBlock", 300, "3 " + Positions(3)},
                                         TransferCase{"NumbersWrap", 33000,
                                                      "258 " + Positions(258)})),
    [](const auto& row) {
      return ProbeBackendName(std::get<0>(row.param)) + std::get<1>(row.param).name;
    });

struct FailureCase {
  const char* name;
  std::function<void(SimConfig&)> fault;
  // Two numbers handed to the probe's `limits`. `EraseNeverAnswered` cuts the first and
  // `ReceiveTooLate` the second, to 800 against a delay of 2500 ms, so that each runs out quickly.
  std::string limits;
  std::string status;
  std::size_t frames;
  bool eot;
};

class FailureUnderWine : public ::testing::TestWithParam<std::tuple<ProbeBackend, FailureCase>> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(std::get<0>(GetParam())); }
};

TEST_P(FailureUnderWine, EndsWithItsStatus) {
  const auto& [backend, c] = GetParam();
  TempDir dir;
  // Exactly five blocks of 128, so a case with five frames got through all the data before it
  // failed.
  const std::string path = dir.File("fw.bin", PatternBytes(640));
  SimConfig config = QuickDevice();
  // Has to come before `DeviceOnProbe`, whose simulator takes the configuration when it is built.
  c.fault(config);
  DeviceOnProbe d(backend, config);

  EXPECT_EQ(d.probe.Call("limits " + c.limits), "ok");
  EXPECT_EQ(d.probe.Call("field 2 " + Hex(PathFor(backend, path))), "ok");
  EXPECT_EQ(d.probe.Call("program"), "ok");

  EXPECT_EQ(d.probe.Call("get 3"), Hex(c.status));
  EXPECT_EQ(d.sim.Frames().size(), c.frames);
  EXPECT_EQ(d.sim.EotReceived(), c.eot);
}

// The block settings count from zero: `faultAtBlock = 2` strikes the third block, hence 3 frames,
// and `hangUpAtBlock = 1` the second, hence 2. Only `EotRefused` gets as far as the end mark.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureUnderWine,
    ::testing::Combine(
        ::testing::Values(ProbeBackend::Native, ProbeBackend::Wine),
        ::testing::Values(
            FailureCase{"NakAtThirdBlock", [](SimConfig& c) { c.faultAtBlock = 2; }, "819200 20000",
                        "Programming failed", 3, false},
            FailureCase{"EotRefused", [](SimConfig& c) { c.eotAnswer = 0x15; }, "819200 20000",
                        "Programming failed", 5, true},
            FailureCase{"EraseNeverAnswered",
                        [](SimConfig& c) { c.unanswered = {SimCommand::Erase}; }, "700 20000",
                        "Erase failed", 0, false},
            FailureCase{"ReceiveTooLate",
                        [](SimConfig& c) { c.delays[SimCommand::Receive] = milliseconds(2500); },
                        "819200 800", "Programming failed", 0, false},
            FailureCase{"WrongAccessCode", [](SimConfig& c) { c.bootCode = "000000"; },
                        "819200 20000", "Can not start the boot loader", 0, false},
            FailureCase{"HangUpInMidTransfer", [](SimConfig& c) { c.hangUpAtBlock = 1; },
                        "819200 20000", "Programming failed", 2, false})),
    [](const auto& row) {
      return ProbeBackendName(std::get<0>(row.param)) + std::get<1>(row.param).name;
    });

TEST_P(DeviceUnderWine, DirectoryIsNoFirmwareFile) {
  TempDir dir;
  DeviceOnProbe d(GetParam(), QuickDevice());
  EXPECT_EQ(d.probe.Call("field 2 " + Hex(PathFor(GetParam(), dir.path().string()))), "ok");
  EXPECT_EQ(d.probe.Call("program"), "ok");
  EXPECT_EQ(d.probe.Call("get 3"), Hex("File does not exist"));
  // Nothing at all was sent, so the file is refused before the device could be told to erase.
  EXPECT_EQ(d.sim.Received(), "");
}

// Longer than MAX_PATH: Windows' calls refuse such a name unless it comes in its \\?\ form.
TEST_P(DeviceUnderWine, FileBeyondMaxPathIsProgrammed) {
  TempDir dir;
  std::filesystem::path folder = dir.path();
  // Three folders of 90 letters with their separators add 273 characters, which passes 260
  // wherever the temporary directory lies.
  for (const char letter : {'a', 'b', 'c'}) folder /= std::string(90, letter);
  std::filesystem::create_directories(folder);
  const std::string bytes = PatternBytes(300);
  const std::string path = (folder / "fw.bin").string();
  // The stream is a temporary, closed and flushed at the end of this statement, so the file is
  // complete before the probe reads it.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_GT(PathFor(GetParam(), path).size(), 260u);
  DeviceOnProbe d(GetParam(), QuickDevice());

  EXPECT_EQ(d.probe.Call("field 2 " + Hex(PathFor(GetParam(), path))), "ok");
  EXPECT_EQ(d.probe.Call("program"), "ok");

  EXPECT_EQ(d.probe.Call("get 3"), Hex("Programming done"));
  EXPECT_EQ(d.sim.Image(), FilledImage(bytes));
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceUnderWine,
                         ::testing::Values(ProbeBackend::Native, ProbeBackend::Wine),
                         [](const auto& row) { return ProbeBackendName(row.param); });

}  // namespace
