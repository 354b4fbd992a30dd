// Paths that name a device, a pipe or a console instead of a file, given to the Program
// button of the Windows build under Wine (and of the native build, with its own such
// paths): each ends with a clear word before anything goes to the device.
#include <gtest/gtest.h>

#include <functional>

#include "sim/KelvarnSim.h"
#include "tests/probe/ProbeCommands.h"
#include "tests/support/WineSkip.h"
#include "tests/support/FifoAndSocketFiles.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr const char* Code = "123456";

struct PathCase {
  std::string name;
  ProbeBackend backend;
  std::function<std::string(const TempDir&)> path;  // as the backend names it
  std::string status;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

std::string Fifo(const TempDir& dir) { return MakeFifo(dir.Path("firmware.fifo")); }

// A file, for the other side of the check: it goes out in full.
std::string RegularFile(const TempDir& dir) { return dir.File("firmware.bin", "abc"); }

std::string InWine(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

const PathCase Cases[] = {
    {"Native_Fifo", ProbeBackend::Native, Fifo, "Not a regular file"},
    {"Native_NullDevice", ProbeBackend::Native,
     [](const TempDir&) { return std::string("/dev/null"); }, "Not a regular file"},
    {"Native_File", ProbeBackend::Native, RegularFile, "Programming done"},
    {"Wine_NulDevice", ProbeBackend::Wine, [](const TempDir&) { return std::string("NUL"); },
     "Not a regular file"},
    {"Wine_NulInAFolder", ProbeBackend::Wine,
     [](const TempDir&) { return std::string("C:\\windows\\nul"); }, "Not a regular file"},
    {"Wine_Console", ProbeBackend::Wine, [](const TempDir&) { return std::string("CON"); },
     "Not a regular file"},
    {"Wine_AuxDevice", ProbeBackend::Wine, [](const TempDir&) { return std::string("AUX"); },
     "Not a regular file"},
    {"Wine_File", ProbeBackend::Wine, [](const TempDir& d) { return InWine(RegularFile(d)); },
     "Programming done"},
};

class SpecialPathUnderWine : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(GetParam().backend); }
};

TEST_P(SpecialPathUnderWine, ProgramSaysSoBeforeSending) {
  const PathCase& c = GetParam();
  SimConfig config;
  config.bootCode = Code;
  config.delays.clear();
  KelvarnSim sim(config);
  TempDir dir;
  Probe probe(
      ProbeOptions{c.backend, {{1, sim.SlavePath()}}, {{"KELVARN_BOOT_CODE", Code}}, {}, {}});
  ASSERT_EQ(probe.Call("open 1 115200,n,8,1"), "true");
  ASSERT_EQ(probe.Call("select 0"), "ok");

  ASSERT_EQ(probe.Call("field 2 " + ProbeHexEncode(c.path(dir))), "ok");
  EXPECT_EQ(probe.Call("program"), "ok");
  EXPECT_EQ(ProbeHexDecode(probe.Call("get 3")), c.status);
  if (c.status != "Programming done") {
    EXPECT_EQ(sim.Received(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SpecialPathUnderWine, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
