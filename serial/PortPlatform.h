// The OS calls under a SerialPort: one implementation per platform (PortPlatformPosix.cpp,
// PortPlatformWin32.cpp) chosen by the build, or a stand-in that a test hands to the port.
// A platform touches only the OS; the port keeps its handle, errors and trace.
//
// Every call that can fail fills `error` from what the OS said, decoded once here at the
// boundary, and returns false (or ComClosedHandle); `error.device` is the port's to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/SerialPort.h"

class PortPlatform {
 public:
  // What the platform keeps for one port between calls (its line settings, how long a read
  // waits). Each port holds its own, made by its own platform, so ports share nothing.
  class LineState {
   public:
    virtual ~LineState() = default;
  };

  virtual ~PortPlatform() = default;

  virtual std::unique_ptr<LineState> NewLineState() = 0;

  // Opens the device for exclusive, synchronous read and write.
  virtual ComHandle Open(const std::string& device, LineState& line, ComError& error) = 0;

  // Fills the line-settings record from the mode string alone (every field the string does
  // not set is zero) and applies it.
  virtual bool ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                         ComError& error) = 0;

  virtual bool ApplyTimeouts(LineState& line, ComHandle handle, const ComTimeoutValues& timeouts,
                             ComError& error) = 0;

  // Discards unread input and unsent output.
  virtual bool Purge(LineState& line, ComHandle handle, ComError& error) = 0;

  // One byte within the read limit. Silence fails with kind TimedOut; a line whose other
  // side has gone fails at once with kind Gone.
  virtual bool ReadByte(LineState& line, ComHandle handle, std::uint8_t& value,
                        ComError& error) = 0;

  // Hands up to `size` bytes to the driver in one OS write and says in `taken` how many it
  // took; the port goes on with the rest. False when the OS failed, or took nothing of a
  // non-empty request (a second try would fare no better). Zero bytes is a real call too.
  virtual bool Write(LineState& line, ComHandle handle, const std::uint8_t* data,
                     std::size_t size, std::size_t& taken, ComError& error) = 0;

  // Releases the handle, whatever else fails.
  virtual bool Close(LineState& line, ComHandle handle, ComError& error) = 0;

  // What to tell a user about this kind of failure on this platform, or empty when the
  // shared text says it all.
  virtual std::string ErrorHint(const ComError& error) const = 0;
};

// The OS's own platform; it keeps nothing of its own, so every thread may use it.
PortPlatform& SystemPlatform();

// What port number 1..8 of the window's table stands for on this system when no device was
// named for it: COMn on Windows; KELVARN_COM<n> or /dev/ttyS<n-1> on POSIX.
std::string SystemPortDevice(int number);
