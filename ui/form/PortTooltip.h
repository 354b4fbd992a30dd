// PortTooltip: which device a COM entry of the window stands for. Toolkit-free texts, one
// platform part each (PortTooltipPosix.cpp, PortTooltipWin32.cpp); the port list they are
// built from is the serial module's.
#pragma once

#include <string>
#include <vector>

#include "serial/PortList.h"
#include "serial/SerialCom.h"

// The device entry `port` stands for, and the adapter's description when it is present:
// "/dev/ttyUSB0: ftdi_sio, USB 0403:6001, FTDI FT232R USB UART"; on Windows the friendly
// name, "COM3: USB Serial Port (COM3)", or "COM5: no device is there".
std::string PortTooltip(ComPort port, const std::vector<PortInfo>& present);

// What PortTooltip.cpp asks of its platform part: the tooltip of an entry with no device
// present behind it, and of one whose device is present, as the system calls it.
std::string NothingThereTooltip(ComPort port);
std::string PresentTooltip(ComPort port, const PortInfo& found);
