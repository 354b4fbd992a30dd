// PortFailure: what can be found out about a port that could not be opened, as data for
// whoever words it: the error, the serial devices present instead, how the entry came to
// stand for its device, and who holds a busy one. Found once, right after the failure; one
// part per platform (PortFailurePosix.cpp, PortFailureWin32.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/PortDiagnosis.h"
#include "serial/PortList.h"
#include "serial/SerialCom.h"

struct PortFailure {
  ComPort port = 0;                  // the slot the open went through
  ComError error;                    // why the open failed, device included
  std::vector<PortInfo> present;     // every serial device there is now
  std::optional<PortHolder> holder;  // a busy device's holder, where the system tells
  bool deviceNamed = false;          // the caller named the device: no mapping chose it
  // The setting that maps the entry to a device ("KELVARN_COM3"); empty where the entries
  // are the system's own COM names (Windows).
  std::string setting;
  // The group the device node belongs to, and whether this process is in it now; empty
  // where it cannot be read, or access does not go by group (Windows).
  std::string deviceGroup;
  bool inDeviceGroup = false;
  // What FindPortProblems found for the failed device: each a line with its fix.
  std::vector<PortFinding> findings;
};

// What can be found out about a failed open of entry 1..8 (0: a port object of no entry),
// which failed with `error`.
PortFailure ExaminePortFailure(ComPort port, const ComError& error);
// The same for the last failure of the table's port 1..8.
inline PortFailure ExaminePortFailure(ComPort port) {
  return ExaminePortFailure(port, ComLastError(port));
}

// Linux only: the process that holds our kind of lock (flock) on `device`, as `procRoot`/locks
// and `procRoot`/<pid>/comm tell it; none when nobody does or nothing can be read.
std::optional<PortHolder> LockHolder(const std::string& device,
                                     const std::string& procRoot = "/proc");
