// The port table and the Com* routines, the same on every platform; the OS calls are in
// the platform file (ComPlatform.h).
#include "serial/SerialCom.h"

#include <algorithm>
#include <chrono>

#include "serial/ComPlatform.h"
#include "serial/LineTrace.h"

ComHandle PortHandles[ComPortCount + 1] = {ComClosedHandle, ComClosedHandle, ComClosedHandle,
                                           ComClosedHandle, ComClosedHandle, ComClosedHandle,
                                           ComClosedHandle, ComClosedHandle, ComClosedHandle};
ComTimeoutValues PortTimeouts = {};
std::string ComReply;

namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;

// Why the last failing operation on each port failed; kind None after a success.
ComError LastErrors[ComPortCount + 1];
// What the caller named for each port; empty: the platform's own mapping.
std::string NamedDevices[ComPortCount + 1];

bool IsPortNumber(ComPort port) { return port >= 1 && port <= ComPortCount; }

ComError NoPortError(ComPort port) {
  return ComError{ComErrorKind::NoPort, 0, ComDeviceName(port)};
}

// Records the outcome of an operation on the port; numbers outside the table have nothing
// to record (ComLastError makes their error up).
void Remember(ComPort port, ComError error) {
  if (IsPortNumber(port)) LastErrors[port] = std::move(error);
}

void RememberSuccess(ComPort port) {
  Remember(port, ComError{ComErrorKind::None, 0, ComDeviceName(port)});
}

// Byte I/O runs once per byte: the device's name is looked up only when there is an error
// to keep, and a success after a success changes nothing. ComOpen records the name afresh.
void RememberIoFailure(ComPort port, ComError error) {
  error.device = ComDeviceName(port);
  Remember(port, std::move(error));
}

void RememberIoSuccess(ComPort port) {
  if (IsPortNumber(port) && LastErrors[port].kind != ComErrorKind::None) RememberSuccess(port);
}

LineTrace* Trace = nullptr;
// Set while the text being written must not reach the trace: what the trace sees instead.
std::string_view SecretShown;

// The handle of an open port, or nothing (and the error recorded) when the port is not open.
bool OpenHandle(ComPort port, ComHandle& handle) {
  if (!ComIsOpen(port)) {
    Remember(port, NoPortError(port));
    return false;
  }
  handle = PortHandles[port];
  return true;
}

// The platform names the device; the shared code only adds who it is.
ComError ErrorFor(ComPort port) {
  ComError error;
  error.device = ComDeviceName(port);
  return error;
}

// Every byte the module sends goes through here, and every byte it receives through
// LineRead below: the two places where the line can be watched.
//
// The bytes go out in as few OS writes as the driver allows: one, unless it takes only part
// of them, when the rest follows at once, so that a frame is never cut off short. At least
// one call is made, so that an empty text is a real (zero-byte) write on every platform.
bool LineWrite(ComPort port, const std::uint8_t* data, std::size_t size) {
  ComHandle handle;
  if (!OpenHandle(port, handle)) return false;
  std::size_t done = 0;
  bool written = true;
  do {
    ComError error;
    std::size_t taken = 0;
    if (!com_platform::Write(handle, data + done, size - done, taken, error)) {
      RememberIoFailure(port, std::move(error));
      written = false;
      break;
    }
    done += taken;
  } while (done < size);
  if (Trace != nullptr) {
    // A secret text reaches the trace only as what stands in for it.
    const std::string_view bytes = SecretShown.empty()
                                       ? std::string_view(reinterpret_cast<const char*>(data), done)
                                       : std::string_view();
    Trace->Wrote(port, bytes, SecretShown, written ? nullptr : &LastErrors[port]);
  }
  if (written) RememberIoSuccess(port);
  return written;
}

bool LineRead(ComPort port, std::uint8_t& value) {
  ComHandle handle;
  if (!OpenHandle(port, handle)) return false;
  ComError error;
  std::uint8_t received = 0;
  if (Trace != nullptr) Trace->Reading(port);
  if (!com_platform::ReadByte(port, handle, received, error)) {
    RememberIoFailure(port, std::move(error));
    if (Trace != nullptr) Trace->ReadFailed(port, LastErrors[port]);
    return false;
  }
  if (Trace != nullptr) Trace->Read(port, received);
  value = received;
  RememberIoSuccess(port);
  return true;
}

}  // namespace

const std::string& com_platform::NamedDevice(ComPort port) {
  static const std::string none;
  return IsPortNumber(port) ? NamedDevices[port] : none;
}

bool ComSetDeviceName(ComPort port, const std::string& name) {
  if (!IsPortNumber(port) || name.empty() || name.find('\0') != std::string::npos) return false;
  NamedDevices[port] = name;
  return true;
}

void ComClearDeviceName(ComPort port) {
  if (IsPortNumber(port)) NamedDevices[port].clear();
}

std::string ComDeviceName(ComPort port) {
  if (!IsPortNumber(port)) return {};
  return com_platform::DeviceName(port);
}

ComError ComLastError(ComPort port) {
  if (!IsPortNumber(port)) return NoPortError(port);
  return LastErrors[port];
}

bool ComIsOpen(ComPort port) { return IsPortNumber(port) && PortHandles[port] != ComClosedHandle; }

void ComClose(ComPort port) {
  if (!ComIsOpen(port)) return;
  const ComHandle handle = PortHandles[port];
  // The slot is closed whatever the OS says: a handle that failed to close is no more use.
  PortHandles[port] = ComClosedHandle;
  ComError error = ErrorFor(port);
  if (com_platform::Close(port, handle, error)) {
    RememberSuccess(port);
  } else {
    Remember(port, std::move(error));
  }
}

bool ComOpen(ComPort port, const std::string& mode) {
  if (!IsPortNumber(port)) {
    Remember(port, NoPortError(port));
    return false;
  }
  ComError error = ErrorFor(port);

  // 1-3. Open the device by name; the slot takes the result, so a failed open leaves the
  // port closed.
  PortHandles[port] = com_platform::Open(port, error);
  if (PortHandles[port] == ComClosedHandle) {
    Remember(port, std::move(error));
    return false;
  }
  const ComHandle handle = PortHandles[port];

  // 4. Line settings from the mode string alone.
  bool configured = com_platform::ApplyMode(port, handle, mode, error);

  // 5. The time-outs, written afresh.
  if (configured) {
    PortTimeouts = ComTimeoutValues{100, 100, 100, 0, 0};
    configured = com_platform::ApplyTimeouts(port, handle, PortTimeouts, error);
  }

  // 7. A port that will not take its settings is no use: close it, keep the reason.
  if (!configured) {
    ComClose(port);
    Remember(port, std::move(error));
    return false;
  }

  // 6. Start from empty buffers; a purge that fails changes nothing worth failing for.
  ComError ignored;
  com_platform::Purge(handle, ignored);
  RememberSuccess(port);
  if (Trace != nullptr) Trace->Opened(port);
  return true;
}

void ComSetLineTrace(LineTrace* trace) { Trace = trace; }

bool ComWriteByte(ComPort port, std::uint8_t value) { return LineWrite(port, &value, 1); }

bool ComWriteText(ComPort port, std::string_view text) {
  if (text.size() > ComTextLimit) text = text.substr(0, ComTextLimit);
  return LineWrite(port, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool ComWriteFrame(ComPort port, const std::uint8_t* bytes, std::size_t size) {
  return LineWrite(port, bytes, size);
}

bool ComReadByte(ComPort port, std::uint8_t& value) { return LineRead(port, value); }

bool ComPurge(ComPort port) {
  ComHandle handle;
  if (!OpenHandle(port, handle)) return false;
  ComError error = ErrorFor(port);
  if (!com_platform::Purge(handle, error)) {
    Remember(port, std::move(error));
    return false;
  }
  RememberIoSuccess(port);
  return true;
}

namespace {

void SendCommand(ComPort port, std::string_view text, std::string_view secretShown,
                 std::string_view secret) {
  ComHandle handle;
  if (!OpenHandle(port, handle)) return;

  // Whatever arrived after the last reply (an LF after its CR, say) must not start the next.
  const bool purged = ComPurge(port);
  ComError purgeError = ComLastError(port);
  if (Trace != nullptr && !secret.empty()) Trace->Hide(secret);
  SecretShown = secretShown;
  const bool textSent = ComWriteText(port, text);
  SecretShown = {};
  ComError textError = ComLastError(port);
  ComWriteByte(port, CarriageReturn);

  // Nothing is reported, but the first failure stays readable through ComLastError.
  if (!purged) {
    Remember(port, std::move(purgeError));
  } else if (!textSent) {
    Remember(port, std::move(textError));
  }
}

}  // namespace

void ComSendCommand(ComPort port, std::string_view text) { SendCommand(port, text, {}, {}); }

void ComSendSecretCommand(ComPort port, std::string_view text, std::size_t secretFrom) {
  if (text.size() > ComTextLimit) text = text.substr(0, ComTextLimit);
  secretFrom = std::min(secretFrom, text.size());
  // The stand-in is never empty, or the mark would mean nothing.
  std::string shown(text.substr(0, secretFrom));
  shown.append(std::max<std::size_t>(text.size() - secretFrom, 1), '*');
  SendCommand(port, text, shown, text.substr(secretFrom));
}

bool ComReadReply(ComPort port) {
  using Clock = std::chrono::steady_clock;
  ComReply.clear();
  Clock::time_point firstByte;
  while (true) {
    if (ComReply.size() >= ComReplyLimit) {
      Remember(port, ComError{ComErrorKind::ReplyTooLong, 0, ComDeviceName(port)});
      return false;
    }
    // Checked before the next read, so that a bound reads no further than it keeps.
    if (!ComReply.empty() &&
        Clock::now() - firstByte >= std::chrono::milliseconds(ComReplyTimeLimitMs)) {
      Remember(port, ComError{ComErrorKind::ReplyTooSlow, 0, ComDeviceName(port)});
      return false;
    }
    std::uint8_t byte = 0;
    if (!ComReadByte(port, byte)) return false;
    if (byte == CarriageReturn) return true;
    if (ComReply.empty()) firstByte = Clock::now();
    ComReply.push_back(static_cast<char>(byte));
  }
}
