// A wait for a reply on a port whose reads fail at once must end at once, natively and as the
// Windows build under Wine, instead of reading again until its limit with a core spinning.
#include <gtest/gtest.h>

#include <string>

#include "tests/wine/ProbeFixture.h"

namespace {

// The wait's limit: long against the bound below, so a wait that spins to it shows.
constexpr int WaitLimitMs = 10'000;
constexpr long EndsAtOnceMs = 3'000;

// What goes wrong under the open port.
enum class Spoil {
  // A descriptor or handle value that names nothing in the probe: natively poll() calls it
  // invalid, Windows answers ERROR_INVALID_HANDLE, an error the serial layer has no kind for.
  NothingInTheSlot,
  // The device closes its side. Natively every read fails at once then; under Wine a read
  // may wait out its limit first, and then finds the line gone.
  HungUpPeer,
};

struct FailingReadCase {
  const char* name;
  ProbeBackend backend;
  Spoil spoil;
};

class FailingRead : public ProbeTestBase, public ::testing::WithParamInterface<FailingReadCase> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(GetParam().backend); }
};

TEST_P(FailingRead, EndsTheWaitAtOnce) {
  const FailingReadCase& c = GetParam();
  Attach(c.backend);
  OpenCom1();
  ASSERT_EQ(probe->Call("select 0"), "ok");
  const std::string handle = probe->Call("slot 1");

  switch (c.spoil) {
    case Spoil::NothingInTheSlot:
      ASSERT_EQ(probe->Call("setslot 1 999996"), "ok");
      break;
    case Spoil::HungUpPeer:
      sim->HangUp();
      break;
  }
  EXPECT_EQ(probe->Call("wait " + std::to_string(WaitLimitMs)), "false");
  EXPECT_LT(ElapsedMs(), EndsAtOnceMs) << ErrorKind();

  // The port's own handle back, so that it is closed and not leaked.
  ASSERT_EQ(probe->Call("setslot 1 " + handle), "ok");
  EXPECT_EQ(probe->Call("close 1"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingRead,
    ::testing::Values(
        FailingReadCase{"NativeInvalidDescriptor", ProbeBackend::Native, Spoil::NothingInTheSlot},
        FailingReadCase{"WineInvalidHandle", ProbeBackend::Wine, Spoil::NothingInTheSlot},
        FailingReadCase{"NativeHungUpPeer", ProbeBackend::Native, Spoil::HungUpPeer},
        FailingReadCase{"WineHungUpPeer", ProbeBackend::Wine, Spoil::HungUpPeer}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
