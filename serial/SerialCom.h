// SerialCom: the window's ports COM1..COM8 as a table of port objects (SerialPort.h), and
// the Com* routines that address them by number. Each routine forwards to its slot's port.
//
// Every routine runs on the caller's thread, blocks it for at most 200 ms per byte read, and
// never throws. Port number 0 means "no port": every operation on it, or on a closed port,
// fails at once. The table and ComReply are the window's: one thread uses them at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/SerialPort.h"

using ComPort = std::uint8_t;  // 1..8 name COM1..COM8, 0 names no port

inline constexpr ComPort ComPortCount = 8;

// The port objects of the port numbers 0..8; slot 0 is never opened. A slot's handle is
// `PortHandles[n].Handle()`. Live for the whole process: nothing closes the ports at exit,
// the system releases them with the process.
class ComPortTable {
 public:
  // The slot of port number 0..8; a number past the table is slot 0.
  SerialPort& operator[](std::size_t port) const;
};
inline constexpr ComPortTable PortHandles{};

// Shared by all ports, written afresh on every open: one-byte reads give up after
// 100 x 1 + 100 = 200 ms of silence; writes have no time-out.
extern ComTimeoutValues PortTimeouts;
// What the last ComReadReply collected: the line without its CR, or the bytes before a
// failed read. Single-byte text: bytes are stored as they came.
extern std::string ComReply;

// What port n stands for: the device named by ComSetDeviceName, else the platform's own
// mapping (COMn on Windows; KELVARN_COM<n> or /dev/ttyS<n-1> on POSIX).
std::string ComDeviceName(ComPort port);
// Names the device port 1..8 stands for from its next ComOpen on: a path on POSIX, a
// Windows device name such as \\.\COM12 on Windows. False (nothing changed) for a number
// outside 1..8, or a name that is empty or holds a NUL.
bool ComSetDeviceName(ComPort port, const std::string& name);
// Gives the port back to the platform's own mapping.
void ComClearDeviceName(ComPort port);
// Whether port 1..8 stands for a device named by ComSetDeviceName.
bool ComHasDeviceName(ComPort port);
// Port 1..8 goes through `platform` from now on (a test's stand-in; SystemPlatform() gives
// it back to the OS), as a new closed port with the table's trace. False for a number
// outside 1..8. The platform must outlive its use.
bool ComUsePlatform(ComPort port, PortPlatform& platform);
// The error of the last failing operation on the port; kind None after a success.
ComError ComLastError(ComPort port);

bool ComIsOpen(ComPort port);
void ComClose(ComPort port);
// Opens a closed port 1..8 with a mode string such as "115200,n,8,1".
bool ComOpen(ComPort port, const std::string& mode);
bool ComWriteByte(ComPort port, std::uint8_t value);
// Writes a command text (cut to ComTextLimit bytes) in one write call.
bool ComWriteText(ComPort port, std::string_view text);
// Writes a block's frame, all `size` bytes of it, in one write call (SerialPort::WriteFrame).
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
