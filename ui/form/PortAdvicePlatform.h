// What PortAdvice.cpp asks of its platform part (PortAdvicePosix.cpp, PortAdviceWin32.cpp;
// CMake compiles one): the words that depend on how COM entries and devices are named there.
#pragma once

#include <string>
#include <vector>

#include "serial/PortList.h"
#include "serial/SerialCom.h"

// The tooltip of an entry with no device present behind it.
std::string NothingThereTooltip(ComPort port);
// The tooltip of an entry whose device is present: what the system calls it.
std::string PresentTooltip(ComPort port, const PortInfo& found);
// After the list of present devices: how one of them becomes `port`, or "" when nothing
// needs saying.
std::string MappingAdvice(ComPort port, const std::vector<PortInfo>& present);
// What usually holds a busy `device` here.
std::string UsualHolders(const std::string& device);
