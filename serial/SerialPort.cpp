// One serial line as an object over its platform: the numbered open steps, the error
// record, the purge before a command, the secret's stand-in and the bounds of a reply.
#include "serial/SerialPort.h"

#include <algorithm>
#include <chrono>

#include "serial/LineTrace.h"
#include "serial/PortPlatform.h"

namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;

}  // namespace

struct SerialPort::State {
  State(std::string name, PortPlatform& platform_)
      : device(std::move(name)), platform(platform_), line(platform_.NewLineState()) {}

  std::string device;       // what the next Open opens
  std::string opened;       // what the handle was opened on: the device its errors name
  bool named = true;        // the device was chosen by name (ComError::named)
  bool openedNamed = true;  // ... and the one the handle was opened on
  PortPlatform& platform;
  std::unique_ptr<PortPlatform::LineState> line;
  ComHandle handle = ComClosedHandle;
  ComTimeoutValues timeouts{};
  ComError lastError;
  std::string reply;
  LineTrace* trace = nullptr;
  // Set while the text being written must not reach the trace: what the trace sees instead.
  std::string_view secretShown;

  bool IsOpen() const { return handle != ComClosedHandle; }
  const std::string& Named() const { return IsOpen() ? opened : device; }

  // The platform names the failure; the port only adds which device it is.
  ComError Blank() const {
    ComError error;
    error.device = Named();
    return error;
  }

  void Remember(ComError error) {
    error.named = IsOpen() ? openedNamed : named;
    lastError = std::move(error);
  }
  void RememberKind(ComErrorKind kind) { Remember(ComError{kind, 0, Named()}); }
  void RememberSuccess() { RememberKind(ComErrorKind::None); }

  // Byte I/O runs once per byte: a success after a success changes nothing.
  void RememberIoFailure(ComError error) {
    error.device = Named();
    Remember(std::move(error));
  }
  void RememberIoSuccess() {
    if (lastError.kind != ComErrorKind::None) RememberSuccess();
  }

  bool RequireOpen() {
    if (IsOpen()) return true;
    RememberKind(ComErrorKind::NoPort);
    return false;
  }

  // Every byte the port sends goes through here, and every byte it receives through Read
  // below: the two places where the line can be watched.
  //
  // The bytes go out in as few OS writes as the driver allows: one, unless it takes only
  // part of them, when the rest follows at once, so that a frame is never cut off short. At
  // least one call is made, so that an empty text is a real (zero-byte) write everywhere.
  bool Write(const std::uint8_t* data, std::size_t size) {
    if (!RequireOpen()) return false;
    std::size_t done = 0;
    bool written = true;
    do {
      ComError error;
      std::size_t taken = 0;
      if (!platform.Write(*line, handle, data + done, size - done, taken, error)) {
        RememberIoFailure(std::move(error));
        written = false;
        break;
      }
      done += taken;
    } while (done < size);
    if (trace != nullptr) {
      // A secret text reaches the trace only as what stands in for it.
      const std::string_view bytes =
          secretShown.empty() ? std::string_view(reinterpret_cast<const char*>(data), done)
                              : std::string_view();
      trace->Wrote(bytes, secretShown, written ? nullptr : &lastError);
    }
    if (written) RememberIoSuccess();
    return written;
  }

  bool Read(std::uint8_t& value) {
    if (!RequireOpen()) return false;
    ComError error;
    std::uint8_t received = 0;
    if (trace != nullptr) trace->Reading();
    if (!platform.ReadByte(*line, handle, received, error)) {
      RememberIoFailure(std::move(error));
      if (trace != nullptr) trace->ReadFailed(lastError);
      return false;
    }
    if (trace != nullptr) trace->Read(received);
    value = received;
    RememberIoSuccess();
    return true;
  }

  bool WriteText(std::string_view text) {
    if (text.size() > ComTextLimit) text = text.substr(0, ComTextLimit);
    return Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  bool Purge() {
    if (!RequireOpen()) return false;
    ComError error = Blank();
    if (!platform.Purge(*line, handle, error)) {
      Remember(std::move(error));
      return false;
    }
    RememberIoSuccess();
    return true;
  }

  void SendCommand(std::string_view text, std::string_view shown, std::string_view secret);
};

SerialPort::SerialPort(std::string device) : SerialPort(std::move(device), SystemPlatform()) {}

SerialPort::SerialPort(std::string device, PortPlatform& platform)
    : state_(std::make_unique<State>(std::move(device), platform)) {}

SerialPort::~SerialPort() { Close(); }

const std::string& SerialPort::Device() const { return state_->device; }

void SerialPort::SetDevice(std::string device, bool named) {
  state_->device = std::move(device);
  state_->named = named;
}

bool SerialPort::IsOpen() const { return state_->IsOpen(); }

ComHandle SerialPort::Handle() const { return state_->handle; }

void SerialPort::SetHandle(ComHandle handle) {
  if (handle != ComClosedHandle && !state_->IsOpen()) {
    state_->opened = state_->device;
    state_->openedNamed = state_->named;
  }
  state_->handle = handle;
}

ComTimeoutValues SerialPort::Timeouts() const { return state_->timeouts; }

const ComError& SerialPort::LastError() const { return state_->lastError; }

const std::string& SerialPort::Reply() const { return state_->reply; }

void SerialPort::SetTrace(LineTrace* trace) { state_->trace = trace; }

void SerialPort::Close() {
  State& s = *state_;
  if (!s.IsOpen()) return;
  const ComHandle handle = s.handle;
  ComError error = s.Blank();
  // Closed whatever the OS says: a handle that failed to close is no more use.
  s.handle = ComClosedHandle;
  if (s.platform.Close(*s.line, handle, error)) {
    s.Remember(ComError{ComErrorKind::None, 0, std::move(error.device)});
  } else {
    s.Remember(std::move(error));
  }
}

bool SerialPort::Open(const std::string& mode) {
  State& s = *state_;
  ComError error;
  error.device = s.device;

  // 1-3. Open the device by name; the handle takes the result, so a failed open leaves the
  // port closed.
  s.handle = s.platform.Open(s.device, *s.line, error);
  if (s.handle == ComClosedHandle) {
    s.Remember(std::move(error));
    return false;
  }
  s.opened = s.device;
  s.openedNamed = s.named;

  // 4. Line settings from the mode string alone.
  bool configured = s.platform.ApplyMode(*s.line, s.handle, mode, error);

  // 5. The time-outs, written afresh.
  if (configured) {
    s.timeouts = ComTimeoutValues{100, 100, 100, 0, 0};
    configured = s.platform.ApplyTimeouts(*s.line, s.handle, s.timeouts, error);
  }

  // 7. A port that will not take its settings is no use: close it, keep the reason.
  if (!configured) {
    Close();
    s.Remember(std::move(error));
    return false;
  }

  // 6. Start from empty buffers; a purge that fails changes nothing worth failing for.
  ComError ignored;
  s.platform.Purge(*s.line, s.handle, ignored);
  s.RememberSuccess();
  if (s.trace != nullptr) s.trace->Opened();
  return true;
}

bool SerialPort::WriteByte(std::uint8_t value) { return state_->Write(&value, 1); }

bool SerialPort::WriteText(std::string_view text) { return state_->WriteText(text); }

bool SerialPort::WriteFrame(const std::uint8_t* bytes, std::size_t size) {
  return state_->Write(bytes, size);
}

bool SerialPort::ReadByte(std::uint8_t& value) { return state_->Read(value); }

bool SerialPort::Purge() { return state_->Purge(); }

void SerialPort::State::SendCommand(std::string_view text, std::string_view shown,
                                    std::string_view secret) {
  if (!RequireOpen()) return;

  // Whatever arrived after the last reply (an LF after its CR, say) must not start the next.
  const bool purged = Purge();
  ComError purgeError = lastError;
  if (trace != nullptr && !secret.empty()) trace->Hide(secret);
  secretShown = shown;
  const bool textSent = WriteText(text);
  secretShown = {};
  ComError textError = lastError;
  Write(&CarriageReturn, 1);

  // Nothing is reported, but the first failure stays readable through LastError.
  if (!purged) {
    Remember(std::move(purgeError));
  } else if (!textSent) {
    Remember(std::move(textError));
  }
}

void SerialPort::SendCommand(std::string_view text) { state_->SendCommand(text, {}, {}); }

void SerialPort::SendSecretCommand(std::string_view text, std::size_t secretFrom) {
  if (text.size() > ComTextLimit) text = text.substr(0, ComTextLimit);
  secretFrom = std::min(secretFrom, text.size());
  // The stand-in is never empty, or the mark would mean nothing.
  std::string shown(text.substr(0, secretFrom));
  shown.append(std::max<std::size_t>(text.size() - secretFrom, 1), '*');
  state_->SendCommand(text, shown, text.substr(secretFrom));
}

bool SerialPort::ReadReply() {
  using Clock = std::chrono::steady_clock;
  State& s = *state_;
  s.reply.clear();
  Clock::time_point firstByte;
  while (true) {
    if (s.reply.size() >= ComReplyLimit) {
      s.RememberKind(ComErrorKind::ReplyTooLong);
      return false;
    }
    // Checked before the next read, so that a bound reads no further than it keeps.
    if (!s.reply.empty() &&
        Clock::now() - firstByte >= std::chrono::milliseconds(ComReplyTimeLimitMs)) {
      s.RememberKind(ComErrorKind::ReplyTooSlow);
      return false;
    }
    std::uint8_t byte = 0;
    if (!s.Read(byte)) return false;
    if (byte == CarriageReturn) return true;
    if (s.reply.empty()) firstByte = Clock::now();
    s.reply.push_back(static_cast<char>(byte));
  }
}
