// The one guest all tests of this program share (a boot costs seconds of emulation), the
// ports its cases run through, and the fixture that hands them to a test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/vm/Guest.h"

// A serial port of the guest, with its driver and the simulator on its other end.
struct GuestPort {
  const char* name;    // in test names: the driver's
  const char* device;  // in the guest
  KelvarnSim& (GuestMachine::*sim)();
  const char* gadget;  // guest-gadgets' name for it; empty for QEMU's own devices
};
inline const GuestPort UartPort{"Uart8250", "/dev/ttyS1", &GuestMachine::Uart, ""};
inline const GuestPort AdapterPort{"FtdiSio", "/dev/ttyUSB0", &GuestMachine::Adapter, ""};
inline const GuestPort AcmPort{"CdcAcm", "/dev/ttyACM0", &GuestMachine::Acm, "acm"};
inline const GuestPort Ch341Port{"Ch341", "/dev/ttyUSB1", &GuestMachine::Ch341, "ch341"};
inline const GuestPort Cp210xPort{"Cp210x", "/dev/ttyUSB2", &GuestMachine::Cp210x, "cp210x"};
inline const GuestPort Pl2303Port{"Pl2303", "/dev/ttyUSB3", &GuestMachine::Pl2303, "pl2303"};
inline const GuestPort AllPorts[] = {UartPort,  AdapterPort, AcmPort,
                                     Ch341Port, Cp210xPort,  Pl2303Port};

inline std::string PortName(const testing::TestParamInfo<GuestPort>& info) {
  return info.param.name;
}
inline void PrintTo(const GuestPort& port, std::ostream* out) { *out << port.name; }

// The access code both simulators expect; guest-init puts it in the guest's environment.
inline constexpr const char* GuestBootCode = "123456";

class VmTest : public testing::Test {
 protected:
  // The shared guest, booted on first use, with every device back to a quick, well-behaved
  // one. Without QEMU and its helpers the test is skipped with the reason, or fails where
  // KELVARN_REQUIRE_VM is set; a guest that did not boot fails every test with the reason.
  void SetUp() override;

  GuestMachine& guest() { return *guest_; }
  KelvarnSim& Device(const GuestPort& port) { return (guest_->*port.sim)(); }
  // A device configuration as each test starts from it: no erase delay.
  static SimConfig QuickDevice();
  // Sets a device's behaviour and forgets what it received so far.
  void Configure(const GuestPort& port, const SimConfig& config);

  // Runs a shell command line in the guest. A command that does not end within the limit
  // fails the test, with the console's last lines, and gives status -1.
  GuestAnswer Run(const std::string& command,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));
  // kelvarn-flash --port PORT ARGS, as a guest command line (the guest's environment has
  // the access code).
  static std::string Flash(const GuestPort& port, const std::string& args);
  // The firmware file packed into the guest (/firmware.bin), as the host reads it.
  std::string Firmware() const;

 private:
  GuestMachine* guest_ = nullptr;
};

// The same, once per port.
class VmPortTest : public VmTest, public testing::WithParamInterface<GuestPort> {
 protected:
  const GuestPort& port() const { return GetParam(); }
  KelvarnSim& device() { return Device(port()); }
};
