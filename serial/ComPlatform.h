// The platform hooks under SerialCom: one implementation per platform (ComPlatformPosix.cpp,
// ComPlatformWin32.cpp), chosen by the build. The shared Com* routines hold the port table
// and the last errors; a hook touches only the OS.
//
// Every hook that can fail fills `error` from the OS error, decoded once here at the
// boundary, and returns false (or ComClosedHandle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/SerialCom.h"

namespace com_platform {

// The device the caller named for port 1..8 (ComSetDeviceName), or empty. Kept by the
// shared code; each platform's DeviceName asks it first.
const std::string& NamedDevice(ComPort port);

// What port n stands for: the named device, else "COMn" or the device path it maps to.
std::string DeviceName(ComPort port);

// Opens the device of port 1..8 for exclusive, synchronous read and write.
ComHandle Open(ComPort port, ComError& error);

// Fills the port's line-settings record from the mode string alone (every field the
// string does not set is zero) and applies it.
bool ApplyMode(ComPort port, ComHandle handle, const std::string& mode, ComError& error);

// Applies the read and write time-outs to the port.
bool ApplyTimeouts(ComPort port, ComHandle handle, const ComTimeoutValues& timeouts,
                   ComError& error);

// Discards unread input and unsent output.
bool Purge(ComHandle handle, ComError& error);

// Reads one byte within the port's read limit. Silence fails with kind TimedOut; a line
// whose other side has gone fails at once with kind Gone.
bool ReadByte(ComPort port, ComHandle handle, std::uint8_t& value, ComError& error);

// Hands up to `size` bytes to the driver in one OS write and says in `taken` how many it
// took; the shared code goes on with the rest. False when the OS failed, or took nothing of
// a non-empty request (a second try would fare no better). Zero bytes is a real call too.
bool Write(ComHandle handle, const std::uint8_t* data, std::size_t size, std::size_t& taken,
           ComError& error);

// Releases the handle.
bool Close(ComPort port, ComHandle handle, ComError& error);

// What to tell a user about this kind of failure on this platform, or empty when the
// shared text says it all.
std::string ErrorHint(const ComError& error);

}  // namespace com_platform
