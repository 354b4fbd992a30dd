// PortAdvice: what the window tells a user about its COM entries: which device an entry
// stands for, and when one cannot be opened, which adapters are there and how one becomes
// the entry (on Linux a device path to map, on Windows a COM number to give in Device
// Manager), and what usually holds a busy one. Toolkit-free texts, one platform part each;
// the port list they are built from is the serial module's.
#pragma once

#include <string>
#include <vector>

#include "device/PortPick.h"
#include "serial/PortList.h"
#include "serial/SerialCom.h"

// The port box's text for a failed pick of `port`: "COMn is not available", a line break,
// and the reason, with this platform's advice where it has any.
std::string PortBoxText(ComPort port, const PortPick& pick);

// The device entry `port` stands for, and the adapter's description when it is present:
// "/dev/ttyUSB0: ftdi_sio, USB 0403:6001, FTDI FT232R USB UART"; on Windows the friendly
// name, "COM3: USB Serial Port (COM3)", or "COM5: no device is there".
std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present);

// The reason line under "COMn is not available": the serial module's text, then for a
// missing device the devices present and how to give one to this entry, for a busy one
// what usually holds it and `holder` when known.
std::string PortProblemText(ComPort port, const ComError& error,
                            const std::vector<PortInfo>& present, const std::string& holder);

// Linux only: the process that holds our kind of lock (flock) on the device, from `procRoot`/locks:
// "minicom (process 1234)"; empty when none can be read.
std::string LockHolder(const std::string& device, const std::string& procRoot = "/proc");
