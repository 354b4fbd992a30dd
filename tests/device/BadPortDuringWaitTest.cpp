// The port goes bad during the erase wait, whose limit is over 13 minutes: the wait must end
// at once with its failure text, not read again and again until the limit.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "tests/device/DeviceFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Well below the erase limit, well above what a wait that ends at once takes.
constexpr auto Watchdog = std::chrono::seconds(10);

enum class Fault {
  NoDescriptor,  // the port names no open descriptor: poll() says invalid
  WriteOnly,     // a descriptor that cannot be read: read() fails with EBADF
  PeerHungUp,    // the device closed its side
};

struct BadPortCase {
  const char* name;
  Fault fault;
};

class BadPortDuringWait : public DeviceTest, public ::testing::WithParamInterface<BadPortCase> {
 protected:
  void TearDown() override {
    if (spoiled_) port.SetHandle(real_);
    if (writeOnly_ >= 0) ::close(writeOnly_);
    DeviceTest::TearDown();
  }

  void Spoil(Fault fault) {
    switch (fault) {
      case Fault::NoDescriptor:
        Swap(999'996);
        break;
      case Fault::WriteOnly:
        writeOnly_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writeOnly_, 0);
        Swap(writeOnly_);
        break;
      case Fault::PeerHungUp:
        sim().HangUp();
        break;
    }
  }

 private:
  // The port's own descriptor is kept aside and put back, so that it is closed as usual.
  void Swap(ComHandle handle) {
    real_ = port.Handle();
    port.SetHandle(handle);
    spoiled_ = true;
  }

  bool spoiled_ = false;
  ComHandle real_ = ComClosedHandle;
  int writeOnly_ = -1;
};

TEST_P(BadPortDuringWait, EraseFailsAtOnce) {
  Attach();
  ASSERT_EQ(request.eraseLimitMs, EraseTimeLimitMs);
  events.onStage = [&](ProgramStage stage, const std::string&) {
    if (stage == ProgramStage::Erasing) Spoil(GetParam().fault);
  };
  // A wait that spins is stopped here as a user closing the window would stop it.
  const auto started = Clock::now();
  events.onEventPass = [&] {
    if (Clock::now() - started > Watchdog) events.closing = true;
  };

  Program(PatternBytes(300));

  EXPECT_EQ(Status(), "Erase failed");
  EXPECT_FALSE(events.closing) << "the wait went on until the watchdog";
  EXPECT_NE(result.portError.kind, ComErrorKind::None);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadPortDuringWait,
                         ::testing::Values(BadPortCase{"NoDescriptor", Fault::NoDescriptor},
                                           BadPortCase{"WriteOnly", Fault::WriteOnly},
                                           BadPortCase{"PeerHungUp", Fault::PeerHungUp}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
