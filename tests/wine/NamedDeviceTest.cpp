// A port named after a device of the caller's choice (ComSetDeviceName), on both platforms:
// natively a device path, under Wine a Windows device name in the \\.\ form.
#include "tests/wine/ProbeFixture.h"

namespace {

class NamedDeviceTest : public ProbeTestBase, public ::testing::WithParamInterface<ProbeBackend> {
 protected:
  bool Wine() const { return GetParam() == ProbeBackend::Wine; }

  // Names port 2 after the device and checks that the name holds and reaches it.
  void ExpectPortTwoReaches(const std::string& name) {
    ASSERT_EQ(probe->Call("name 2 " + ProbeHexEncode(name)), "true");
    EXPECT_EQ(probe->Call("device 2"), name);
    ASSERT_EQ(probe->Call(std::string("open 2 ") + Mode), "true") << probe->Call("errortext 2");
    ASSERT_EQ(probe->Call("send 2 " + ProbeHexEncode("IV")), "ok");
    const ProbeReply reply = ParseReply(probe->Call("reply 2"));
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.bytes, SimConfig{}.version);
    EXPECT_EQ(probe->Call("close 2"), "ok");
  }
};

TEST_P(NamedDeviceTest, NamedPortOpensThatDeviceUntilTheNameIsCleared) {
  sim = std::make_unique<KelvarnSim>(QuickDevice());
  // Under Wine the device is the prefix's COM5; port 2 itself stands for nothing.
  probe =
      StartProbe(GetParam(), Wine() ? std::map<ComPort, std::string>{{5, sim->SlavePath()}, {2, ""}}
                                    : std::map<ComPort, std::string>{{2, ""}});
  ExpectPortTwoReaches(Wine() ? std::string("\\\\.\\COM5") : sim->SlavePath());

  EXPECT_EQ(probe->Call("name 2 -"), "ok");
  EXPECT_EQ(probe->Call("device 2"),
            Wine() ? std::string("COM2") : std::string("/dev/kelvarn-no-device-com2"));
  const std::string open = probe->Call(std::string("open 2 ") + Mode);
  EXPECT_EQ(open.substr(0, 6), "false ") << open;
  EXPECT_EQ(sim->Lines().size(), 1U);
}

TEST_P(NamedDeviceTest, NameOnlyForPortsOneToEightAndWithoutNul) {
  probe = StartProbe(GetParam(), {});
  EXPECT_EQ(probe->Call("name 0 41"), "false");
  EXPECT_EQ(probe->Call("name 9 41"), "false");
  EXPECT_EQ(probe->Call("name 1 410041"), "false");
  EXPECT_EQ(probe->Call("name 1 41"), "true");
  EXPECT_EQ(probe->Call("device 1"), "A");
}

// Ports from COM10 up exist on Windows only in the \\.\ form; Wine's come from its DOS
// device links, one of which the test points at the device.
TEST(NamedDeviceUnderWine, PortAboveEightByItsFullName) {
  KelvarnSim device(QuickDevice());
  PointWineDevice("com12", device.SlavePath());
  Probe probe(ProbeOptions{ProbeBackend::Wine, {}, {}, {}, {}});
  ASSERT_EQ(probe.Call("name 1 " + ProbeHexEncode("\\\\.\\COM12")), "true");
  ASSERT_EQ(probe.Call(std::string("open 1 ") + Mode), "true") << probe.Call("errortext 1");
  ASSERT_EQ(probe.Call("send 1 " + ProbeHexEncode("ID")), "ok");
  const std::string reply = probe.Call("reply 1");
  EXPECT_EQ(reply, "true " + ProbeHexEncode(SimConfig{}.identity));
  EXPECT_EQ(probe.Call("close 1"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Backends, NamedDeviceTest,
                         ::testing::Values(ProbeBackend::Native, ProbeBackend::Wine), BackendName);

}  // namespace
