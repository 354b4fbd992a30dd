// What the Windows platform file lets its tests see: the line-settings record it hands to
// SetCommState, built the same way for them as for a port.
#pragma once

#include <windows.h>

#include <string>

// The record for a mode string such as "115200,n,8,1", from zero: what the string does not
// set stays off, flow control included. False, with GetLastError set, when Windows cannot
// read the string.
bool BuildLineSettings(const std::string& mode, DCB& settings);
