// PortAdvice: what the window tells a user about its COM entries when one cannot be opened,
// and on Linux, where an entry is a device path the user may have to map, which device an
// entry stands for, which adapters are there to give it, and what holds a busy one.
// Toolkit-free texts; the port list they are built from is the serial module's.
#pragma once

#include <string>
#include <vector>

#include "device/PortPick.h"
#include "serial/PortList.h"
#include "serial/SerialCom.h"

// The port box's text for a failed pick of `port`: "COMn is not available", a line break,
// and the reason, with this platform's advice where it has any.
std::string PortBoxText(ComPort port, const PortPick& pick);

// Linux only, from here on.

// The device entry `port` stands for, and the adapter's description when it is present:
// "/dev/ttyUSB0: ftdi_sio, USB 0403:6001, FTDI FT232R USB UART".
std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present);

// The reason line under "COMn is not available": the serial module's text, then for a
// missing device the devices present and how to give one to this entry, for a busy one
// what usually holds it and `holder` when known.
std::string PortProblemText(ComPort port, const ComError& error,
                            const std::vector<PortInfo>& present, const std::string& holder);

// The process that holds our kind of lock (flock) on the device, from `procRoot`/locks:
// "minicom (process 1234)"; empty when none can be read.
std::string LockHolder(const std::string& device, const std::string& procRoot = "/proc");
