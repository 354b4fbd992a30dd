// What PortAdvice.cpp asks of its platform part (PortAdvicePosix.cpp, PortAdviceWin32.cpp;
// CMake compiles one): the words that depend on how COM entries and devices are named there.
#pragma once

#include <string>
#include <vector>

#include "serial/PortFailure.h"

// After the list of present devices (there is at least one): how one of them becomes the
// failed entry, or "" when nothing needs saying.
std::string MappingAdvice(const PortFailure& failure);
// What usually holds a busy `device` here.
std::string UsualHolders(const std::string& device);

// Shared by both parts (PortAdvice.cpp): "/dev/ttyUSB0 (ftdi_sio, USB 0403:6001, ...), ...".
std::string PresentList(const std::vector<PortInfo>& present);
