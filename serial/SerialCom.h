// SerialCom: the serial ports COM1..COM8 and byte, command-line and reply-line I/O.
//
// The only code that touches a port. Every routine runs on the caller's thread, blocks it
// for at most 200 ms per byte read, and never throws. Port number 0 means "no port": every
// operation on it, or on a closed port, fails at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using ComPort = std::uint8_t;     // 1..8 name COM1..COM8, 0 names no port
using ComHandle = std::intptr_t;  // the platform's handle (fd or HANDLE)

inline constexpr ComHandle ComClosedHandle = -1;  // also the platform's invalid handle
inline constexpr ComPort ComPortCount = 8;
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

// One slot per port number 0..8; slot 0 is never opened.
extern ComHandle PortHandles[ComPortCount + 1];
// Shared by all ports, written afresh on every open: one-byte reads give up after
// 100 x 1 + 100 = 200 ms of silence; writes have no time-out.
extern ComTimeoutValues PortTimeouts;
// What the last ComReadReply collected: the line without its CR, or the bytes before a
// failed read. Single-byte text: bytes are stored as they came.
extern std::string ComReply;

// Why the last failed operation on a port failed, in the program's own terms.
enum class ComErrorKind {
  None,
  NoPort,           // port 0, a number above 8, or a closed port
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
};

// What port n stands for: the device named by ComSetDeviceName, else the platform's own
// mapping (COMn on Windows; KELVARN_COM<n> or /dev/ttyS<n-1> on POSIX).
std::string ComDeviceName(ComPort port);
// Names the device port 1..8 stands for from its next ComOpen on: a path on POSIX, a
// Windows device name such as \\.\COM12 on Windows. False (nothing changed) for a number
// outside 1..8, or a name that is empty or holds a NUL.
bool ComSetDeviceName(ComPort port, const std::string& name);
// Gives the port back to the platform's own mapping.
void ComClearDeviceName(ComPort port);
// The error of the last failing operation on the port; kind None after a success.
ComError ComLastError(ComPort port);
// One line for a user: why the port failed and what to do about it.
std::string ComErrorText(const ComError& error);

bool ComIsOpen(ComPort port);
void ComClose(ComPort port);
// Opens a closed port 1..8 with a mode string such as "115200,n,8,1".
bool ComOpen(ComPort port, const std::string& mode);
bool ComWriteByte(ComPort port, std::uint8_t value);
// Writes a command text (cut to ComTextLimit bytes) in one write call.
bool ComWriteText(ComPort port, std::string_view text);
// Writes a block's frame, all `size` bytes of it, in one write call: a USB adapter's
// driver completes a write only at its next USB frame, so that each call costs a
// millisecond however few bytes it carries. A driver that takes only part of the bytes
// gets the rest in further calls at once.
bool ComWriteFrame(ComPort port, const std::uint8_t* bytes, std::size_t size);
// Reads one byte; on false `value` is left as it was.
bool ComReadByte(ComPort port, std::uint8_t& value);
// Discards pending input and output: what the device sent after the last reply was read.
bool ComPurge(ComPort port);
// Discards pending input and output, then sends the text and CR. Failures are not reported.
void ComSendCommand(ComPort port, std::string_view text);
// ComSendCommand for a text whose bytes from `secretFrom` on must never be recorded (an
// access code): a line trace sees them as '*' each, and is told them so that it can blank
// them wherever the device sends them back. No copy of the text is made here.
void ComSendSecretCommand(ComPort port, std::string_view text, std::size_t secretFrom);
// Reads one line up to CR into ComReply; false on a failed or timed-out read, or when the
// line reaches ComReplyLimit bytes, or ComReplyTimeLimitMs from its first byte, without CR.
bool ComReadReply(ComPort port);
