// How a port of the list is described to a user, in the same words by the window's advice
// and by kelvarn-flash list-ports.
#pragma once

#include <string>

#include "serial/PortList.h"

// One line: the driver, and for USB the ids, names, serial number and interface.
std::string PortDescription(const PortInfo& port);
