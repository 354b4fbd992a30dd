// The adapter pulled out in the middle of Program, as a user's cable would be: the loader
// ends at once with the port's reason, spends no CPU waiting on the dead port, and leaves
// nothing behind, so that the adapter plugged in again programs the device. QEMU's FTDI
// adapter goes with QMP's device_del; a gadget with its UDC unbound.
#include <cstdio>
#include <iostream>
#include <thread>

#include "tests/support/FirmwareImage.h"
#include "tests/vm/VmFixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Well into the file, far from its end: 2048 frames in all.
constexpr std::size_t FramesBeforeUnplug = 100;

class VmUnplugTest : public VmTest, public testing::WithParamInterface<GuestPort> {
 protected:
  void TearDown() override {
    // The next test needs its adapter whatever happened here.
    if (unplugged_) {
      std::string reply;
      if (!Plug(reply)) ADD_FAILURE() << "plugging the adapter in again: " << reply;
    }
  }

  bool Unplug(std::string& reply) {
    const std::string gadget = GetParam().gadget;
    return gadget.empty() ? guest().Unplug(reply) : guest().UnplugGadget(gadget, reply);
  }
  bool Plug(std::string& reply) {
    const std::string gadget = GetParam().gadget;
    return gadget.empty() ? guest().Plug(reply) : guest().PlugGadget(gadget, reply);
  }

  bool unplugged_ = false;
};

TEST_P(VmUnplugTest, PullingTheAdapterOutDuringProgramEndsTheLoaderAtOnce) {
  const GuestPort& port = GetParam();
  const std::string device = port.device;
  SimConfig config = QuickDevice();
  config.paced = true;
  Configure(port, config);
  KelvarnSim& adapter = Device(port);

  const int id = guest().Console().Send("program-unplugged " + device + " /firmware.bin");
  const auto waitUntil = Clock::now() + 120s;
  while (adapter.Frames().size() < FramesBeforeUnplug && Clock::now() < waitUntil) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(adapter.Frames().size(), FramesBeforeUnplug) << guest().Console().Tail(20);

  const auto pulled = Clock::now();
  std::string reply;
  ASSERT_TRUE(Unplug(reply)) << reply;
  unplugged_ = true;
  const std::optional<GuestAnswer> answer = guest().Console().Await(id, 60s);
  const auto ended = Clock::now();
  ASSERT_TRUE(answer) << "the loader did not end\n" << guest().Console().Tail(20);

  EXPECT_EQ(answer->status, 1) << answer->err;
  EXPECT_EQ(answer->err, "Programming failed\n" + device + " has gone away (unplugged?)\n");
  EXPECT_FALSE(adapter.EotReceived());
  EXPECT_LT(adapter.Frames().size(), Firmware().size() / FirmwareBlock);

  // The guest's own view, to the 10 ms of its clock: from the tty's end to the loader's.
  long goneToEndMs = -1;
  long cpuMs = -1;
  long failedReads = -1;
  const std::size_t figures = answer->out.rfind("unplug: ");
  ASSERT_NE(figures, std::string::npos) << answer->out;
  ASSERT_EQ(std::sscanf(answer->out.c_str() + figures, "unplug: %ld %ld failed-reads %ld",
                        &goneToEndMs, &cpuMs, &failedReads),
            3)
      << answer->out;
  const long hostMs = std::chrono::duration_cast<std::chrono::milliseconds>(ended - pulled).count();
  std::cout << "Unplugged after " << adapter.Frames().size() << " frames: the loader ended "
            << goneToEndMs << " ms after its tty went (" << hostMs
            << " ms after the unplug was asked, seen from the host), using " << cpuMs
            << " ms of CPU in that time, after " << failedReads << " failed reads\n";
  // A hang shows as the time; a spin over the failing read as the reads, hundreds of them
  // where the loader gives up on the first, however loaded the host that emulates the
  // guest. A spin elsewhere would hold the guest's one CPU for the whole wait: more than
  // half of it, beyond what the loader's own end costs an emulated CPU on a busy host.
  EXPECT_LE(goneToEndMs, 5000);
  EXPECT_GE(failedReads, 1) << "the trace counted no failed read\n" << answer->out;
  EXPECT_LE(failedReads, 3);
  EXPECT_LE(cpuMs, 100 + goneToEndMs / 2);

  // Nothing left: no loader, no device node, and the next adapter gets the same name,
  // which it could not while the old tty was still held.
  const GuestAnswer left = Run("pidof kelvarn-flash; ls " + device);
  EXPECT_EQ(left.out, "");
  EXPECT_NE(left.err.find("No such file"), std::string::npos) << left.err;

  ASSERT_TRUE(Plug(reply)) << reply;
  unplugged_ = false;
  const GuestAnswer back =
      Run("timeout 30 sh -c 'until [ -e " + device + " ]; do usleep 50000; done' && ls " + device);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, device + "\n");

  // A part of the file will do: the whole went through the adapter in another case.
  KelvarnSim& board = Device(port);
  Configure(port, QuickDevice());
  const GuestAnswer again = Run(
      "head -c 32768 /firmware.bin > /tmp/part.bin && " + Flash(port, "-q program /tmp/part.bin"),
      300s);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(board.TransferDone());
  EXPECT_TRUE(board.Image() == Firmware().substr(0, 32768)) << "the device holds another image";
}

// Every USB port: QEMU's adapter and the four gadgets.
INSTANTIATE_TEST_SUITE_P(RealDrivers, VmUnplugTest,
                         testing::Values(AdapterPort, AcmPort, Ch341Port, Cp210xPort, Pl2303Port),
                         PortName);

}  // namespace
