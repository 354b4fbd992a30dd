// The window's port texts on Linux: tooltips, the reason under "COMn is not available", and
// the holder of a busy port read from /proc/locks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "ui/form/PortAdvice.h"
#include "sim/KelvarnSim.h"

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
  std::string holder;
  std::string expectedAfterErrorText;
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class PortProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PortProblem, ReasonLineSaysWhatToDo) {
  const ProblemCase& c = GetParam();
  ComError error;
  error.kind = c.kind;
  error.device = c.device;
  const std::string text = PortProblemText(7, error, c.present, c.holder);
  EXPECT_EQ(text, ComErrorText(error) + c.expectedAfterErrorText);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortProblem,
    ::testing::Values(
        ProblemCase{"MissingWithAdapters",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {Ftdi(), Uart()},
                    "",
                    "; present: " + FtdiText +
                        ", /dev/ttyS0 (serial); to use one as COM7, start with "
                        "KELVARN_COM7=/dev/serial/by-id/"
                        "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        ProblemCase{"MissingWithoutStableName",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {Uart()},
                    "",
                    "; present: /dev/ttyS0 (serial); to use one as COM7, start with "
                    "KELVARN_COM7=/dev/ttyS0"},
        ProblemCase{"MissingAndNothingPresent",
                    ComErrorKind::NotFound,
                    "/dev/ttyS6",
                    {},
                    "",
                    "; no serial device is present: is the adapter plugged in?"},
        ProblemCase{"BusyAcm",
                    ComErrorKind::Busy,
                    "/dev/ttyACM0",
                    {},
                    "",
                    "; ModemManager probes a new ttyACM device for some seconds, or a serial "
                    "terminal has it open"},
        ProblemCase{"BusyUsbWithHolder",
                    ComErrorKind::Busy,
                    "/dev/ttyUSB0",
                    {Ftdi()},
                    "minicom (process 812)",
                    "; usually a serial terminal (screen, minicom, picocom) has it open; held by "
                    "minicom (process 812)"},
        ProblemCase{
            "AccessDeniedUnchanged", ComErrorKind::AccessDenied, "/dev/ttyUSB0", {Ftdi()}, "", ""},
        ProblemCase{"GoneUnchanged", ComErrorKind::Gone, "/dev/ttyUSB0", {Ftdi()}, "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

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

// Our own lock, as a second loader would meet it.
TEST(LockHolder, NamesTheProcessHoldingTheDevice) {
  SimConfig config;
  config.delays.clear();
  KelvarnSim sim(config);
  EXPECT_EQ(LockHolder(sim.SlavePath()), "");
  ASSERT_TRUE(ComSetDeviceName(2, sim.SlavePath()));
  ASSERT_TRUE(ComOpen(2, "115200,n,8,1"));

  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(LockHolder(sim.SlavePath()), name + " (process " + std::to_string(::getpid()) + ")");

  ComClose(2);
  ComClearDeviceName(2);
  EXPECT_EQ(LockHolder(sim.SlavePath()), "");
  EXPECT_EQ(LockHolder("/nonexistent/tty"), "");
}

}  // namespace
