// SerialPort: one serial line as an object. It owns everything a port has: the device it
// stands for, the OS handle and line settings, the last error, the last reply line and the
// trace that watches it. Nothing is kept per process, so any number of ports work at once,
// each on the thread that uses it (one object is never shared between threads at a time).
//
// Every operation blocks its caller for at most 200 ms per byte read and never throws; an
// operation on a port that is not open fails at once with kind NoPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

using ComHandle = std::intptr_t;                  // the platform's handle (fd or HANDLE)
inline constexpr ComHandle ComClosedHandle = -1;  // also the platform's invalid handle

inline constexpr std::size_t ComTextLimit = 255;    // a command text holds at most this many bytes
inline constexpr std::size_t ComReplyLimit = 4096;  // a reply line this long without CR is given up
// ... and so is one still without CR this long after its first byte: a device that sends a
// byte now and then, each within the read limit, would otherwise hold the reader for minutes.
inline constexpr int ComReplyTimeLimitMs = 2000;

// The platform's time-out record, in milliseconds.
struct ComTimeoutValues {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};

// Why the last failed operation on a port failed, in the program's own terms.
enum class ComErrorKind {
  None,
  NoPort,           // no port: port 0, a number above 8, or a closed port
  NotFound,         // no such device
  AccessDenied,     // the user may not open it
  Busy,             // another program holds it
  NotSerial,        // it exists but is not a serial line
  BadMode,          // the mode string does not parse
  SettingsRefused,  // the driver refused the line settings or the time-outs
  Gone,             // the device went away while open (adapter unplugged, peer closed)
  TimedOut,         // nothing arrived within the read limit
  ReplyTooLong,     // a reply line reached ComReplyLimit without CR
  ReplyTooSlow,     // a reply line went on for ComReplyTimeLimitMs without CR
  Other,
};

struct ComError {
  ComErrorKind kind = ComErrorKind::None;
  int osCode = 0;      // errno or GetLastError, 0 when the OS said nothing
  std::string device;  // what the port stands for: "/dev/ttyS0", "COM1", a KELVARN_COMn path
  // The caller chose the device by its name: no COM entry's mapping led to it, so there is
  // no setting to point a user to.
  bool named = false;
};

// One line for a user: why the port failed and what to do about it.
std::string ComErrorText(const ComError& error);

class LineTrace;     // serial/LineTrace.h
class PortPlatform;  // serial/PortPlatform.h: the OS calls, or a test's stand-in

class SerialPort {
 public:
  // A closed port for `device` (a path on POSIX, "COM3" or "\\.\COM12" on Windows), driven
  // through `platform`, the system's own unless a test hands in a stand-in. The platform
  // must outlive the port.
  explicit SerialPort(std::string device);
  SerialPort(std::string device, PortPlatform& platform);
  ~SerialPort();  // closes the port when open
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& Device() const;
  // Another device from the next Open on; an open port stays as it is until then. `named`:
  // the caller chose it by name (a path the user gave), rather than a COM entry's mapping.
  void SetDevice(std::string device, bool named = true);

  // Opens the closed port with a mode string such as "115200,n,8,1": exclusive, raw 8-bit,
  // one-byte reads giving up after 100 x 1 + 100 = 200 ms of silence, empty buffers.
  bool Open(const std::string& mode);
  bool IsOpen() const;
  void Close();
  ComHandle Handle() const;  // ComClosedHandle while closed
  // Puts `handle` in place of the port's own, open or not, and closes nothing: for a test of
  // a handle gone bad under the port. The one replaced is the caller's to put back or close.
  void SetHandle(ComHandle handle);
  ComTimeoutValues Timeouts() const;  // as written by the last Open

  bool WriteByte(std::uint8_t value);
  // A command text (cut to ComTextLimit bytes) in one write call.
  bool WriteText(std::string_view text);
  // A block's frame, all `size` bytes of it, in one write call: a USB adapter's driver
  // completes a write only at its next USB frame, so each call costs a millisecond however
  // few bytes it carries. A driver that takes only part gets the rest in further calls.
  bool WriteFrame(const std::uint8_t* bytes, std::size_t size);
  // One byte; on false `value` is left as it was.
  bool ReadByte(std::uint8_t& value);
  // Discards pending input and output: what the device sent after the last reply was read.
  bool Purge();
  // Discards pending input and output, then sends the text and CR. Failures are not
  // returned; the first one stays readable through LastError.
  void SendCommand(std::string_view text);
  // SendCommand for a text whose bytes from `secretFrom` on must never be recorded (an
  // access code): the trace sees them as '*' each and is told them so that it can blank them
  // wherever the device sends them back. No copy of the text is made.
  void SendSecretCommand(std::string_view text, std::size_t secretFrom);
  // Reads one line up to CR into Reply(); false on a failed or timed-out read, or when the
  // line reaches ComReplyLimit bytes, or ComReplyTimeLimitMs from its first byte, without CR.
  bool ReadReply();
  // What the last ReadReply collected: the line without its CR, or the bytes before a failed
  // read. Single-byte text: bytes are kept as they came.
  const std::string& Reply() const;

  // The error of the last failing operation; kind None after a success.
  const ComError& LastError() const;

  // The trace that sees every byte of this port from now on; nullptr takes it away. It
  // must outlive its installation.
  void SetTrace(LineTrace* trace);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
