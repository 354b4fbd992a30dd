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

// --- each cause in words: what was found, and the one line that mends it -----------------

struct AdviceCase {
  const char* name;
  PortFinding finding;
  std::string text;
  std::string fix;
};

void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

PortFinding Finding(PortCause cause, const std::string& device = "/dev/ttyUSB0") {
  PortFinding finding;
  finding.cause = cause;
  finding.device = device;
  return finding;
}

PortFinding NodeFinding(PortCause cause, unsigned mode) {
  PortFinding finding = Finding(cause);
  finding.owner = "root";
  finding.group = "dialout";
  finding.mode = mode;
  finding.user = "anna";
  return finding;
}

PortFinding ProcessFinding(PortCause cause, const std::string& device, const char* name, long pid,
                           bool holds) {
  PortFinding finding = Finding(cause, device);
  finding.process = PortHolder{name, pid};
  finding.holds = holds;
  return finding;
}

PortFinding WithUsb(PortFinding finding, const UsbIdentity& usb) {
  finding.usb = usb;
  return finding;
}

PortFinding Latency(int ms) {
  PortFinding finding = WithUsb(Finding(PortCause::LatencyTimer), *Ftdi().usb);
  finding.latencyMs = ms;
  finding.setting = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  return finding;
}

PortFinding MissingWith(std::vector<PortInfo> present) {
  PortFinding finding = Finding(PortCause::Missing, "/dev/ttyUSB3");
  finding.present = std::move(present);
  return finding;
}

PortFinding Com(int number) {
  PortFinding finding = Finding(PortCause::AboveCom8, "COM" + std::to_string(number));
  finding.comNumber = number;
  return finding;
}

const UsbIdentity Ch340{"1a86", "7523", "", "USB Serial", "", ""};
const UsbIdentity Acm{"2e8a", "000a", "Raspberry Pi", "Pico", "E66138", "00"};

const std::string BrlttyFix =
    "sudo systemctl mask brltty-udev.service brltty.service, then unplug and replug the adapter "
    "(or remove the brltty package)";

std::string IgnoreRuleFor(const std::string& vendor, const std::string& product) {
  return "echo 'ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
         "/etc/udev/rules.d/99-kelvarn-modemmanager.rules && sudo udevadm control --reload, "
         "then replug the adapter";
}

class Advice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, SaysWhatWasFoundAndTheFix) {
  const AdviceCase& c = GetParam();
  const PortAdviceLine line = AdviceFor(c.finding);
  EXPECT_EQ(line.cause, PortCauseWord(c.finding.cause));
  EXPECT_EQ(line.text, c.text);
  EXPECT_EQ(line.fix, c.fix);
  EXPECT_EQ((line.text + line.fix).find('\n'), std::string::npos) << "one line each";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Advice,
    ::testing::Values(
        AdviceCase{"PermissionByGroup", NodeFinding(PortCause::Permission, 0660),
                   "/dev/ttyUSB0 belongs to root:dialout with mode 0660, and user anna is not in "
                   "group dialout",
                   "sudo usermod -aG dialout anna, then log out and in again"},
        AdviceCase{"PermissionOwnerOnly", NodeFinding(PortCause::Permission, 0600),
                   "/dev/ttyUSB0 belongs to root:dialout with mode 0600: only root may read and "
                   "write it",
                   "sudo chgrp dialout /dev/ttyUSB0 && sudo chmod 0660 /dev/ttyUSB0 (until it is "
                   "plugged in again; for good, a udev rule with GROUP=\"dialout\", "
                   "MODE=\"0660\")"},
        AdviceCase{"Relogin", NodeFinding(PortCause::GroupNotActive, 0660),
                   "user anna was added to group dialout, which may use /dev/ttyUSB0, but has "
                   "not logged in again since",
                   "log out and in again (or start a shell with the group now: newgrp dialout)"},
        AdviceCase{
            "BrlttyHolds", ProcessFinding(PortCause::Brltty, "/dev/ttyUSB0", "brltty", 812, true),
            "brltty (process 812), the braille display daemon, has /dev/ttyUSB0 open", BrlttyFix},
        AdviceCase{
            "BrlttyClaimed",
            WithUsb(ProcessFinding(PortCause::Brltty, "/dev/ttyUSB0", "brltty", 812, false), Ch340),
            "brltty (process 812), the braille display daemon, runs and the adapter "
            "1a86:7523 (USB Serial) has no serial device: brltty took it for a braille "
            "display",
            BrlttyFix},
        AdviceCase{"ModemManagerOnAcm",
                   WithUsb(ProcessFinding(PortCause::ModemManager, "/dev/ttyACM0", "ModemManager",
                                          640, true),
                           Acm),
                   "ModemManager (process 640) runs and probes /dev/ttyACM0, which udev does not "
                   "mark ID_MM_DEVICE_IGNORE; it has the port open now; it disturbs the first "
                   "exchange with a ttyACM device",
                   IgnoreRuleFor("2e8a", "000a")},
        AdviceCase{"ModemManagerOnFtdi",
                   WithUsb(ProcessFinding(PortCause::ModemManager, "/dev/ttyUSB0", "ModemManager",
                                          640, false),
                           *Ftdi().usb),
                   "ModemManager (process 640) runs and probes /dev/ttyUSB0, which udev does not "
                   "mark ID_MM_DEVICE_IGNORE",
                   IgnoreRuleFor("0403", "6001")},
        AdviceCase{"InUseByAProcess",
                   ProcessFinding(PortCause::InUse, "/dev/ttyUSB0", "minicom", 901, true),
                   "/dev/ttyUSB0 is open in minicom (process 901)",
                   "close it there, or end that program (kill 901)"},
        AdviceCase{"InUseByAProcessWithoutAName",
                   ProcessFinding(PortCause::InUse, "/dev/ttyUSB0", "", 901, true),
                   "/dev/ttyUSB0 is open in process 901",
                   "close it there, or end that program (kill 901)"},
        AdviceCase{"InUseByNobodyToBeSeen", Finding(PortCause::InUse),
                   "/dev/ttyUSB0 is open in a program this user may not look at",
                   "close the program that has it (sudo fuser -v /dev/ttyUSB0 names it)"},
        AdviceCase{"LatencyTimer", Latency(16),
                   "the FTDI adapter's latency timer on /dev/ttyUSB0 is 16 ms: every answer "
                   "waits that long",
                   "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer (for "
                   "good, a udev rule with ATTR{latency_timer}=\"1\")"},
        AdviceCase{"NoUart", Finding(PortCause::NoUart, "/dev/ttyS3"),
                   "/dev/ttyS3 is a legacy port entry with no UART behind it",
                   "use the port the board is on (kelvarn-flash list-ports shows them)"},
        AdviceCase{"MissingWithDevicesPresent", MissingWith({Ftdi(), Uart()}),
                   "/dev/ttyUSB3 is not there; present: " + FtdiText + ", /dev/ttyS0 (serial)",
                   "plug the adapter in, or use a device that is there: --port " +
                       Ftdi().stableName + " (the window: KELVARN_COMn=" + Ftdi().stableName + ")"},
        AdviceCase{"MissingAndNothingPresent", MissingWith({}),
                   "/dev/ttyUSB3 is not there, nor any other serial device",
                   "plug the adapter in (kelvarn-flash list-ports shows what is there)"},
        AdviceCase{"AboveCom8", Com(12), "COM12 is past COM8, the last port the window offers",
                   "give the port a number of COM1 to COM8"}),
    [](const auto& row) { return std::string(row.param.name); });

// The findings under the reason line: each with its fix, and what the reason line used to add
// for the same cause said once.
TEST(PortFailureText, EachFindingFollowsTheReasonWithItsFix) {
  PortFailure failure;
  failure.port = 5;
  failure.error = ComError{ComErrorKind::Busy, 16, "/dev/ttyUSB0"};
  failure.holder = PortHolder{"minicom", 901};
  const std::string reason = ComErrorText(failure.error) +
                             "; usually a serial terminal (screen, minicom, picocom) has it open";
  EXPECT_EQ(PortFailureText(failure, "COM5"),
            "COM5 is not available\n" + reason + "; held by minicom (process 901)");

  failure.findings = {ProcessFinding(PortCause::InUse, "/dev/ttyUSB0", "minicom", 901, true),
                      Latency(16)};
  EXPECT_EQ(PortFailureText(failure, "COM5"),
            "COM5 is not available\n" + reason +
                "\n/dev/ttyUSB0 is open in minicom (process 901)\n"
                "fix: close it there, or end that program (kill 901)\n" +
                AdviceFor(Latency(16)).text + "\nfix: " + AdviceFor(Latency(16)).fix);
}

TEST(PortFailureText, TheGroupIsToldByItsFindingAlone) {
  PortFailure failure;
  failure.port = 2;
  failure.error = ComError{ComErrorKind::AccessDenied, 13, "/dev/ttyUSB0"};
  failure.deviceGroup = "uucp";
  failure.findings = {NodeFinding(PortCause::GroupNotActive, 0660)};
  const PortAdviceLine relogin = AdviceFor(failure.findings[0]);
  // Nor does the reason line tell this user to join the group it is in already.
  EXPECT_EQ(ComErrorText(failure.error), "you may not use /dev/ttyUSB0: join the dialout group");
  EXPECT_EQ(PortFailureText(failure, ""),
            "you may not use /dev/ttyUSB0\n" + relogin.text + "\nfix: " + relogin.fix);
  failure.findings.clear();
  EXPECT_EQ(PortFailureText(failure, ""),
            ComErrorText(failure.error) + "; the device's group is uucp: join that one");
}

// The reason line already lists the devices present and how this entry maps to one.
TEST(PortFailureText, AMissingDeviceIsToldOnTheReasonLineOnly) {
  PortFailure failure;
  failure.port = 7;
  failure.error = ComError{ComErrorKind::NotFound, 2, "/dev/ttyS6"};
  failure.present = {Uart()};
  failure.setting = "KELVARN_COM7";
  const std::string without = PortFailureText(failure, "COM7");
  failure.findings = {MissingWith({Uart()})};
  EXPECT_EQ(PortFailureText(failure, "COM7"), without);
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
