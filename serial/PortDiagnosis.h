// PortDiagnosis: why a port will not serve, as the system shows it to an ordinary user, as
// data for whoever words it (device/PortAdvice.h): who may open the device and whether this
// process may, services that take serial adapters (brltty, ModemManager), who holds the
// port, an FTDI adapter's latency timer, a legacy entry with no UART behind it, a COM
// number the window cannot reach. One part per platform (PortDiagnosisPosix.cpp,
// PortDiagnosisWin32.cpp). Nothing here changes the system; the one exception is the open
// itself, which lowers a latency timer where the driver lets us (SerialPort's open).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/PortList.h"
#include "serial/SerialCom.h"

// The process that has a device open.
struct PortHolder {
  std::string name;  // its command name ("kelvarn-flash"); empty when it cannot be read
  long pid = 0;
};

// Each cause has a stable word for scripts (PortCauseWord): the JSON's `cause`.
enum class PortCause {
  Missing,         // "missing": no such device (the devices present are in `present`)
  Permission,      // "permission": the device's group is one this user is not in
  GroupNotActive,  // "relogin": the user is in the group's database entry, not in this process
  Brltty,          // "brltty": the braille daemon runs and holds or claimed this adapter
  ModemManager,    // "modemmanager": it runs and this device is not marked ignored by udev
  InUse,           // "in-use": another process has the port open (holder when known)
  LatencyTimer,    // "latency-timer": an FTDI adapter's timer above 1 ms
  NoUart,          // "no-uart": a ttyS entry with no UART behind it
  AboveCom8,       // "above-com8": a COM number past COM8, which the window cannot pick
};
const char* PortCauseWord(PortCause cause);

// One problem found, with what its words need. Fields not named for the cause stay empty.
struct PortFinding {
  PortCause cause = PortCause::Missing;
  std::string device;  // the device node or COM name it concerns
  // Permission, GroupNotActive: the node's owner, group and mode, and this user's name.
  std::string owner;
  std::string group;
  unsigned mode = 0;  // permission bits, as st_mode & 0777
  std::string user;
  // Brltty, ModemManager, InUse: the process (its name and pid); `holds`: it has the port
  // open now, not only running.
  std::optional<PortHolder> process;
  bool holds = false;
  // ModemManager, LatencyTimer: the adapter, for the udev rule or the Device Manager path.
  std::optional<UsbIdentity> usb;
  // LatencyTimer: the value found, and where it is set (the sysfs file, the registry key).
  int latencyMs = 0;
  std::string setting;
  // AboveCom8: the port's COM number.
  int comNumber = 0;
  // Windows: the name Device Manager lists the port under ("USB Serial Port (COM3)"); empty
  // when it cannot be read.
  std::string friendlyName;
  // Missing: every serial device there is now, to name one that is there instead.
  std::vector<PortInfo> present;
};

// What the doctor tells of one port.
struct PortExamination {
  std::string port;              // as named: COM3, /dev/ttyUSB0
  std::string device;            // what was opened: the entry's device
  std::optional<PortInfo> info;  // list-ports' entry for it; none when it is not there
  bool opens = false;
  ComError openError;  // kind None when it opened
  std::vector<PortFinding> findings;
};

// Whose rights the Linux part weighs against a device node's mode: a user, the primary group
// the user database gives, and the groups a process of that user has now (effective first).
struct ProcessIdentity {
  unsigned long uid = 0;
  std::string user;
  unsigned long primaryGroup = 0;
  std::vector<unsigned long> groups;
};

// Where the Linux part reads; tests hand in trees of their own. Windows reads the system.
struct DiagnosisRoots {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
  std::string procRoot = "/proc";
  std::string groupFile = "/etc/group";
  std::string udevData = "/run/udev/data";
  // None: this process's own; a test names another, as no test can change its own groups.
  std::optional<ProcessIdentity> identity;
};

// Every problem found for `device` (a device node or a COM name), given what its open did
// (`openError` kind None for an open that worked) and list-ports' entry for it.
std::vector<PortFinding> FindPortProblems(const std::string& device, const PortInfo* info,
                                          const ComError& openError,
                                          const DiagnosisRoots& roots = DiagnosisRoots());

// The doctor's look at one port: opens it once (and closes it), then FindPortProblems.
// `port` as the user named it, `device` what it stands for.
PortExamination ExaminePort(const std::string& port, const std::string& device);

// Linux only: an FTDI adapter's latency timer file for `device` (through a link such as
// /dev/serial/by-id/... too), empty when the device has none.
std::string LatencyTimerFile(const std::string& device, const std::string& sysRoot = "/sys");
// Linux only: sets the timer in `file` to 1 ms when it is above that and we may write it;
// true when it was lowered. A file that is absent or not ours to write is no error.
bool LowerLatencyTimer(const std::string& file);
