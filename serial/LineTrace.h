// A recorder of what crosses one port's line: told every write and every one-byte read the
// port makes, at the point where it calls the OS, so nothing a device sees or sends is
// missed. None is installed unless a front end asks for one; without it each call costs a
// pointer test. A trace installed on ports used by several threads is called from each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/SerialPort.h"

class LineTrace {
 public:
  virtual ~LineTrace() = default;
  // The port has just been opened: the trace's clock for it starts here.
  virtual void Opened() = 0;
  // Bytes went out, or the write failed (`failure` non-null). When the caller marked the
  // text secret, `data` is empty and `shown` is what the trace may show in its place.
  virtual void Wrote(std::string_view data, std::string_view shown, const ComError* failure) = 0;
  // A secret is about to go out (Wrote will not see it): its bytes are the caller's and
  // valid only during the call, to be blanked wherever the device sends them back.
  virtual void Hide(std::string_view) {}
  // A one-byte read is about to wait for the device: what was written before it is on the
  // line, and the wait is time the trace's own work costs the transfer nothing.
  virtual void Reading() {}
  virtual void Read(std::uint8_t byte) = 0;
  // A one-byte read timed out or failed; `error` says which, with what the OS said.
  virtual void ReadFailed(const ComError& error) = 0;
};

// Installs the trace on every port of the window's table (SerialCom.h) from now on; nullptr
// takes it away. The trace must outlive its installation.
void ComSetLineTrace(LineTrace* trace);
