// The adapter pulled out in the middle of Program, as a user's cable would be: in the
// transfer, and in the erase wait, where the loader reads on until the device answers. The
// loader ends at once with the port's reason, does not spin on the dead port, and leaves
// nothing behind, so that the adapter plugged in again serves the next board. QEMU's FTDI
// adapter goes with QMP's device_del; a gadget with its UDC unbound.
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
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

  // Programs the whole file through program-unplugged and pulls the adapter out once
  // `due` holds; the loader's answer, or nothing, the test failed, when it did not come.
  std::optional<GuestAnswer> ProgramAndPullOut(const std::function<bool()>& due) {
    const int id = guest().Console().Send(std::string("program-unplugged ") + GetParam().device +
                                          " /firmware.bin");
    const auto waitUntil = Clock::now() + 120s;
    while (!due() && Clock::now() < waitUntil) std::this_thread::sleep_for(20ms);
    if (!due()) {
      ADD_FAILURE() << "the run never got there\n" << guest().Console().Tail(20);
      return std::nullopt;
    }
    const auto pulled = Clock::now();
    std::string reply;
    if (!Unplug(reply)) {
      ADD_FAILURE() << "unplugging: " << reply;
      return std::nullopt;
    }
    unplugged_ = true;
    std::optional<GuestAnswer> answer = guest().Console().Await(id, 60s);
    hostMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pulled).count();
    if (!answer) ADD_FAILURE() << "the loader did not end\n" << guest().Console().Tail(20);
    return answer;
  }

  // The guest's own view, to the 10 ms of its clock: from the tty's end to the loader's.
  void ExpectNoHangAndNoSpin(const GuestAnswer& answer) {
    long goneToEndMs = -1;
    long cpuMs = -1;
    long failedReads = -1;
    const std::size_t figures = answer.out.rfind("unplug: ");
    ASSERT_NE(figures, std::string::npos) << answer.out;
    ASSERT_EQ(std::sscanf(answer.out.c_str() + figures, "unplug: %ld %ld failed-reads %ld",
                          &goneToEndMs, &cpuMs, &failedReads),
              3)
        << answer.out;
    std::cout << "Unplugged after " << Device(GetParam()).Frames().size()
              << " frames: the loader ended " << goneToEndMs << " ms after its tty went ("
              << hostMs_ << " ms after the unplug was asked, seen from the host), using " << cpuMs
              << " ms of CPU in that time, after " << failedReads << " failed reads\n";
    // A hang shows as the time; a spin over the failing read as the reads, thousands of
    // them where the loader gives up on the first, however loaded the host that emulates
    // the guest. A spin elsewhere shows as CPU time: one that kept on for 3 s took over half
    // of the guest's CPU (the watcher and the gadget take the rest). A quarter of the wait,
    // and 100 ms for the loader's own end, which a busy host makes cost an emulated CPU more.
    EXPECT_LE(goneToEndMs, 5000);
    EXPECT_GE(failedReads, 1) << "the trace counted no failed read\n" << answer.out;
    EXPECT_LE(failedReads, 3);
    EXPECT_LE(cpuMs, 100 + goneToEndMs / 4);
  }

  // No loader and no device node left, and the adapter plugged in again under the same
  // name, which it could not get while the old tty was still held.
  void ExpectNothingLeftAndPlugIn() {
    const std::string device = GetParam().device;
    const GuestAnswer left = Run("pidof kelvarn-flash; ls " + device);
    EXPECT_EQ(left.out, "");
    EXPECT_NE(left.err.find("No such file"), std::string::npos) << left.err;

    std::string reply;
    ASSERT_TRUE(Plug(reply)) << reply;
    unplugged_ = false;
    const GuestAnswer back = Run("timeout 30 sh -c 'until [ -e " + device +
                                 " ]; do usleep 50000; done' && ls " + device);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, device + "\n");
  }

  long hostMs_ = -1;
  bool unplugged_ = false;
};

TEST_P(VmUnplugTest, PullingTheAdapterOutDuringProgramEndsTheLoaderAtOnce) {
  const GuestPort& port = GetParam();
  SimConfig config = QuickDevice();
  config.paced = true;
  Configure(port, config);
  KelvarnSim& adapter = Device(port);

  const std::optional<GuestAnswer> answer =
      ProgramAndPullOut([&] { return adapter.Frames().size() >= FramesBeforeUnplug; });
  ASSERT_TRUE(answer);

  EXPECT_EQ(answer->status, 1) << answer->err;
  EXPECT_EQ(answer->err,
            "Programming failed\n" + std::string(port.device) + " has gone away (unplugged?)\n");
  EXPECT_FALSE(adapter.EotReceived());
  EXPECT_LT(adapter.Frames().size(), Firmware().size() / FirmwareBlock);
  ExpectNoHangAndNoSpin(*answer);
  ExpectNothingLeftAndPlugIn();
  if (HasFatalFailure()) return;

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

// The erase wait reads on, reply after reply, until the device answers or the limit of
// 819 s passes: a dead port must end it at the first failed read, not after the limit.
TEST_P(VmUnplugTest, PullingTheAdapterOutDuringTheEraseWaitEndsTheLoaderAtOnce) {
  const GuestPort& port = GetParam();
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Erase};
  Configure(port, config);
  KelvarnSim& adapter = Device(port);

  const std::optional<GuestAnswer> answer = ProgramAndPullOut([&] {
    const std::vector<std::string> lines = adapter.Lines();
    return !lines.empty() && lines.back() == "$E";
  });
  ASSERT_TRUE(answer);

  EXPECT_EQ(answer->status, 1) << answer->err;
  EXPECT_EQ(answer->err,
            "Erase failed\n" + std::string(port.device) + " has gone away (unplugged?)\n");
  EXPECT_TRUE(adapter.Frames().empty());
  ExpectNoHangAndNoSpin(*answer);
  ExpectNothingLeftAndPlugIn();
  if (HasFatalFailure()) return;

  // The next board answers on the port that came back.
  const GuestAnswer again = Run(Flash(port, "ident"));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "KELVARN KFL-200, 1.02\n");
}

// Every USB port: QEMU's adapter and the four gadgets.
INSTANTIATE_TEST_SUITE_P(RealDrivers, VmUnplugTest,
                         testing::Values(AdapterPort, AcmPort, Ch341Port, Cp210xPort, Pl2303Port),
                         PortName);

}  // namespace
