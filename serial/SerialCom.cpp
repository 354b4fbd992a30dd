// The window's table of port objects and the Com* routines over it: each finds its slot
// and forwards, so the I/O itself is SerialPort's alone.
#include "serial/SerialCom.h"

#include <array>
#include <memory>

#include "serial/LineTrace.h"
#include "serial/PortPlatform.h"

ComTimeoutValues PortTimeouts = {};
std::string ComReply;

namespace {

struct Table {
  std::array<std::unique_ptr<SerialPort>, ComPortCount + 1> slots;
  // What the caller named for each port; empty: the platform's own mapping.
  std::array<std::string, ComPortCount + 1> named;
  LineTrace* trace = nullptr;

  Table() {
    for (auto& slot : slots) slot = std::make_unique<SerialPort>(std::string());
  }
};

// Made on first use, so that no order of start-up can find it missing, and never destroyed:
// the ports stay open at exit for the system to release.
Table& TheTable() {
  static Table* const table = new Table;
  return *table;
}

bool IsPortNumber(ComPort port) { return port >= 1 && port <= ComPortCount; }

ComError NoPortError(ComPort port) {
  return ComError{ComErrorKind::NoPort, 0, ComDeviceName(port)};
}

// The slot of a port number 1..8. A closed one takes up what its number stands for now, so
// that its failures name it and its next open opens it; an open one is left alone, as byte
// I/O runs once per byte.
SerialPort& Slot(ComPort port) {
  SerialPort& slot = PortHandles[port];
  if (!slot.IsOpen()) slot.SetDevice(ComDeviceName(port), ComHasDeviceName(port));
  return slot;
}

}  // namespace

SerialPort& ComPortTable::operator[](std::size_t port) const {
  Table& table = TheTable();
  return *table.slots[port < table.slots.size() ? port : 0];
}

std::string ComDeviceName(ComPort port) {
  if (!IsPortNumber(port)) return {};
  const std::string& named = TheTable().named[port];
  return named.empty() ? SystemPortDevice(port) : named;
}

bool ComSetDeviceName(ComPort port, const std::string& name) {
  if (!IsPortNumber(port) || name.empty() || name.find('\0') != std::string::npos) return false;
  TheTable().named[port] = name;
  PortHandles[port].SetDevice(name);
  return true;
}

void ComClearDeviceName(ComPort port) {
  if (!IsPortNumber(port)) return;
  TheTable().named[port].clear();
  PortHandles[port].SetDevice(ComDeviceName(port), false);
}

bool ComHasDeviceName(ComPort port) {
  return IsPortNumber(port) && !TheTable().named[port].empty();
}

bool ComUsePlatform(ComPort port, PortPlatform& platform) {
  if (!IsPortNumber(port)) return false;
  Table& table = TheTable();
  table.slots[port] = std::make_unique<SerialPort>(ComDeviceName(port), platform);
  table.slots[port]->SetTrace(table.trace);
  return true;
}

ComError ComLastError(ComPort port) {
  if (!IsPortNumber(port)) return NoPortError(port);
  return PortHandles[port].LastError();
}

bool ComIsOpen(ComPort port) { return IsPortNumber(port) && PortHandles[port].IsOpen(); }

void ComClose(ComPort port) {
  if (IsPortNumber(port)) PortHandles[port].Close();
}

bool ComOpen(ComPort port, const std::string& mode) {
  if (!IsPortNumber(port)) return false;
  SerialPort& slot = PortHandles[port];
  slot.SetDevice(ComDeviceName(port), ComHasDeviceName(port));
  const bool opened = slot.Open(mode);
  // Every open that reached its time-outs wrote the same values; one that stopped before
  // leaves the shared record as it was.
  if (slot.Timeouts().ReadTotalTimeoutConstant != 0) PortTimeouts = slot.Timeouts();
  return opened;
}

void ComSetLineTrace(LineTrace* trace) {
  Table& table = TheTable();
  table.trace = trace;
  for (auto& slot : table.slots) slot->SetTrace(trace);
}

bool ComWriteByte(ComPort port, std::uint8_t value) {
  return IsPortNumber(port) && Slot(port).WriteByte(value);
}

bool ComWriteText(ComPort port, std::string_view text) {
  return IsPortNumber(port) && Slot(port).WriteText(text);
}

bool ComWriteFrame(ComPort port, const std::uint8_t* bytes, std::size_t size) {
  return IsPortNumber(port) && Slot(port).WriteFrame(bytes, size);
}

bool ComReadByte(ComPort port, std::uint8_t& value) {
  return IsPortNumber(port) && Slot(port).ReadByte(value);
}

bool ComPurge(ComPort port) { return IsPortNumber(port) && Slot(port).Purge(); }

void ComSendCommand(ComPort port, std::string_view text) {
  if (IsPortNumber(port)) Slot(port).SendCommand(text);
}

void ComSendSecretCommand(ComPort port, std::string_view text, std::size_t secretFrom) {
  if (IsPortNumber(port)) Slot(port).SendSecretCommand(text, secretFrom);
}

bool ComReadReply(ComPort port) {
  if (!IsPortNumber(port)) {
    ComReply.clear();
    return false;
  }
  SerialPort& slot = Slot(port);
  const bool ended = slot.ReadReply();
  ComReply = slot.Reply();
  return ended;
}
