// The window's port texts on Linux: tooltips, the reason under "COMn is not available", and
// the holder of a busy port read from /proc/locks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "device/PortAdvice.h"
#include "sim/KelvarnSim.h"
#include "ui/form/PortTooltip.h"

namespace {

PortInfo Ftdi() {
  PortInfo port;
  port.device = "/dev/ttyUSB0";
  port.driver = "ftdi_sio";
  port.usb = UsbIdentity{"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "00"};
  port.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  return port;
}

PortInfo Uart() {
  PortInfo port;
  port.device = "/dev/ttyS0";
  port.driver = "serial";
  port.comEntry = 1;
  return port;
}

const std::string FtdiText =
    "/dev/ttyUSB0 (ftdi_sio, USB 0403:6001, FTDI FT232R USB UART, serial A50285BI, "
    "interface 00)";

struct ProblemCase {
  const char* name;
  ComErrorKind kind;
  std::string device;
  std::vector<PortInfo> present;
  std::optional<PortHolder> holder;
  std::string expectedAfterErrorText;
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class PortProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PortProblem, ReasonLineSaysWhatToDo) {
  const ProblemCase& c = GetParam();
  PortFailure failure;
  failure.port = 7;
  failure.error.kind = c.kind;
  failure.error.device = c.device;
  failure.present = c.present;
  failure.holder = c.holder;
  failure.setting = "KELVARN_COM7";
  const std::string text = PortProblemLine(failure);
  EXPECT_EQ(text, ComErrorText(failure.error) + c.expectedAfterErrorText);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortProblem,
    ::testing::Values(
        ProblemCase{"MissingWithAdapters",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {Ftdi(), Uart()},
                    std::nullopt,
                    "; present: " + FtdiText +
                        ", /dev/ttyS0 (serial); to use one as COM7, start with "
                        "KELVARN_COM7=/dev/serial/by-id/"
                        "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        ProblemCase{"MissingWithoutStableName",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {Uart()},
                    std::nullopt,
                    "; present: /dev/ttyS0 (serial); to use one as COM7, start with "
                    "KELVARN_COM7=/dev/ttyS0"},
        ProblemCase{"MissingAndNothingPresent",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {},
                    std::nullopt,
                    "; no serial device is present: is the adapter plugged in?"},
        ProblemCase{"BusyAcm",
                    ComErrorKind::Busy,
                    "/dev/ttyACM0",
                    {},
                    std::nullopt,
                    "; ModemManager probes a new ttyACM device for some seconds, or a serial "
                    "terminal has it open"},
        ProblemCase{"BusyUsbWithHolder",
                    ComErrorKind::Busy,
                    "/dev/ttyUSB0",
                    {Ftdi()},
                    PortHolder{"minicom", 812},
                    "; usually a serial terminal (screen, minicom, picocom) has it open; held by "
                    "minicom (process 812)"},
        ProblemCase{"AccessDeniedUnchanged",
                    ComErrorKind::AccessDenied,
                    "/dev/ttyUSB0",
                    {Ftdi()},
                    std::nullopt,
                    ""},
        ProblemCase{
            "GoneUnchanged", ComErrorKind::Gone, "/dev/ttyUSB0", {Ftdi()}, std::nullopt, ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct GroupCase {
  const char* name;
  std::string group;
  bool inGroup;
  std::string expectedAfterErrorText;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class AccessDenied : public ::testing::TestWithParam<GroupCase> {};

TEST_P(AccessDenied, SaysWhatTheDevicesGroupMeans) {
  const GroupCase& c = GetParam();
  PortFailure failure;
  failure.port = 2;
  failure.error = ComError{ComErrorKind::AccessDenied, 13, "/dev/ttyUSB0"};
  failure.deviceGroup = c.group;
  failure.inDeviceGroup = c.inGroup;
  EXPECT_EQ(PortProblemLine(failure), ComErrorText(failure.error) + c.expectedAfterErrorText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessDenied,
    ::testing::Values(
        GroupCase{"GroupUnknown", "", false, ""}, GroupCase{"NotInDialout", "dialout", false, ""},
        GroupCase{"InTheGroupSinceTheLastLogin", "dialout", true,
                  "; you are in group dialout already: log in again for it to take effect"},
        GroupCase{"AnotherGroup", "uucp", false, "; the device's group is uucp: join that one"}),
    [](const auto& row) { return std::string(row.param.name); });

// kelvarn-flash names a device by its path: the devices present are told, but the entry's
// mapping is not what chose the device, and no entry line stands above the reason.
TEST(PortFailureText, ADeviceNamedByItsPathGetsNoEntryLineAndNoMapping) {
  PortFailure failure;
  failure.port = 1;
  failure.error = ComError{ComErrorKind::NotFound, 2, "/dev/ttyUSB3"};
  failure.present = {Uart()};
  failure.setting = "KELVARN_COM1";
  failure.deviceNamed = true;
  const std::string reason = ComErrorText(failure.error) + "; present: /dev/ttyS0 (serial)";
  EXPECT_EQ(PortFailureText(failure, ""), reason);
  EXPECT_EQ(PortFailureText(failure, "COM1"), "COM1 is not available\n" + reason);

  failure.deviceNamed = false;
  EXPECT_EQ(PortFailureText(failure, "COM1"),
            "COM1 is not available\n" + reason +
                "; to use one as COM1, start with KELVARN_COM1=/dev/ttyS0");
}

TEST(PortTooltip, NamesTheDeviceAndTheAdapterWhenPresent) {
  ASSERT_TRUE(ComSetDeviceName(3, "/dev/ttyUSB0"));
  ASSERT_TRUE(ComSetDeviceName(4, Ftdi().stableName));
  ASSERT_TRUE(ComSetDeviceName(5, "/dev/ttyUSB7"));
  const std::vector<PortInfo> present = {Ftdi(), Uart()};
  const std::string description =
      "ftdi_sio, USB 0403:6001, FTDI FT232R USB UART, serial A50285BI, interface 00";
  EXPECT_EQ(PortTooltip(3, present), "/dev/ttyUSB0: " + description);
  EXPECT_EQ(PortTooltip(4, present), Ftdi().stableName + ": " + description);
  EXPECT_EQ(PortTooltip(5, present), "/dev/ttyUSB7");
  for (ComPort n : {3, 4, 5}) ComClearDeviceName(n);
}

// The holder as the box names it; "" for none.
std::string HolderOf(const std::string& device) {
  const std::optional<PortHolder> holder = LockHolder(device);
  return holder ? PortHolderText(*holder) : std::string();
}

// Our own lock, as a second loader would meet it.
TEST(LockHolder, NamesTheProcessHoldingTheDevice) {
  SimConfig config;
  config.delays.clear();
  KelvarnSim sim(config);
  EXPECT_EQ(HolderOf(sim.SlavePath()), "");
  ASSERT_TRUE(ComSetDeviceName(2, sim.SlavePath()));
  ASSERT_TRUE(ComOpen(2, "115200,n,8,1"));

  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(HolderOf(sim.SlavePath()), name + " (process " + std::to_string(::getpid()) + ")");

  ComClose(2);
  ComClearDeviceName(2);
  EXPECT_EQ(HolderOf(sim.SlavePath()), "");
  EXPECT_EQ(HolderOf("/nonexistent/tty"), "");
}

}  // namespace
