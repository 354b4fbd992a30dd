// The serial platform on Windows: the kernel32 communications calls on "COM1".."COM8" or
// the device a port was named for (\\.\COM12), synchronous (no overlapped I/O).
#include <windows.h>

#include "serial/PortPlatform.h"
#include "serial/PortPlatformWin32.h"

namespace {

struct Win32Line : PortPlatform::LineState {
  DCB settings{};  // what the port was opened with
};

// Every LineState this platform is handed is one it made.
Win32Line& Own(PortPlatform::LineState& line) { return static_cast<Win32Line&>(line); }

// Where an error code came from; the same code means different things at different steps.
enum class Step { Open, Mode, Settings, Transfer };

// The one place where GetLastError becomes the program's error.
void Decode(DWORD code, Step step, ComError& error) {
  error.osCode = static_cast<int>(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      error.kind = ComErrorKind::NotFound;
      return;
    case ERROR_ACCESS_DENIED:
      // A COM port that another program holds answers "access denied" to the open; an open
      // port whose USB adapter was pulled answers so to everything after.
      error.kind = step == Step::Open ? ComErrorKind::Busy : ComErrorKind::Gone;
      return;
    case ERROR_SHARING_VIOLATION:
      error.kind = ComErrorKind::Busy;
      return;
    case ERROR_INVALID_FUNCTION:
      // The device took the open but knows no serial controls: not a serial line. Wine's
      // COM device of a port whose Unix device is missing answers so.
      error.kind = step == Step::Transfer ? ComErrorKind::Other : ComErrorKind::NotSerial;
      return;
    case ERROR_INVALID_PARAMETER:
      error.kind = step == Step::Mode       ? ComErrorKind::BadMode
                   : step == Step::Settings ? ComErrorKind::SettingsRefused
                                            : ComErrorKind::Other;
      return;
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE:
      // What drivers say once the adapter is unplugged (and Wine once the tty hung up).
      error.kind = step == Step::Open ? ComErrorKind::NotFound : ComErrorKind::Gone;
      return;
    default:
      error.kind = step == Step::Mode       ? ComErrorKind::BadMode
                   : step == Step::Settings ? ComErrorKind::SettingsRefused
                                            : ComErrorKind::Other;
      return;
  }
}

bool Fail(Step step, ComError& error) {
  Decode(GetLastError(), step, error);
  return false;
}

HANDLE Win32Handle(ComHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool BuildLineSettings(const std::string& mode, DCB& settings) {
  // From zero: what the mode string does not set stays off (no flow control at all).
  ZeroMemory(&settings, sizeof settings);
  if (!BuildCommDCBA(mode.c_str(), &settings)) return false;
  settings.DCBlength = sizeof settings;
  // Windows knows binary transfers only; the record must say so.
  settings.fBinary = TRUE;
  // SetCommState refuses a record whose XON and XOFF characters are the same, even with
  // XON/XOFF off; the zeroed record has both 0. The usual DC1 and DC3 then.
  if (settings.XonChar == settings.XoffChar) {
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
  }
  return true;
}

namespace {

class Win32Platform : public PortPlatform {
 public:
  std::unique_ptr<LineState> NewLineState() override { return std::make_unique<Win32Line>(); }
  ComHandle Open(const std::string& device, LineState& line, ComError& error) override;
  bool ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                 ComError& error) override;
  bool ApplyTimeouts(LineState& line, ComHandle handle, const ComTimeoutValues& timeouts,
                     ComError& error) override;
  bool Purge(LineState& line, ComHandle handle, ComError& error) override;
  bool ReadByte(LineState& line, ComHandle handle, std::uint8_t& value, ComError& error) override;
  bool Write(LineState& line, ComHandle handle, const std::uint8_t* data, std::size_t size,
             std::size_t& taken, ComError& error) override;
  bool Close(LineState& line, ComHandle handle, ComError& error) override;
  std::string ErrorHint(const ComError& error) const override;
};

ComHandle Win32Platform::Open(const std::string& name, LineState&, ComError& error) {
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(Step::Open, error);
    return ComClosedHandle;
  }
  return reinterpret_cast<ComHandle>(handle);
}

bool Win32Platform::ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                              ComError& error) {
  // BuildCommDCBA would read only up to a NUL and take the rest for granted.
  if (mode.find('\0') != std::string::npos) {
    error.kind = ComErrorKind::BadMode;
    error.osCode = 0;
    return false;
  }
  DCB& settings = Own(line).settings;
  if (!BuildLineSettings(mode, settings)) return Fail(Step::Mode, error);
  if (!SetCommState(Win32Handle(handle), &settings)) return Fail(Step::Settings, error);
  return true;
}

bool Win32Platform::ApplyTimeouts(LineState&, ComHandle handle, const ComTimeoutValues& timeouts,
                                  ComError& error) {
  COMMTIMEOUTS values;
  values.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
  values.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
  values.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
  values.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
  values.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
  if (!SetCommTimeouts(Win32Handle(handle), &values)) return Fail(Step::Settings, error);
  return true;
}

bool Win32Platform::Purge(LineState&, ComHandle handle, ComError& error) {
  if (!PurgeComm(Win32Handle(handle), PURGE_RXCLEAR | PURGE_TXCLEAR)) {
    return Fail(Step::Transfer, error);
  }
  return true;
}

bool Win32Platform::ReadByte(LineState&, ComHandle handle, std::uint8_t& value, ComError& error) {
  std::uint8_t byte = 0;
  DWORD got = 0;
  if (!ReadFile(Win32Handle(handle), &byte, 1, &got, nullptr)) return Fail(Step::Transfer, error);
  if (got != 1) {
    // A line whose far side hung up may read as mere silence (Wine's tty does, at times);
    // its state can no longer be read, which tells the two apart.
    COMSTAT state;
    DWORD errors = 0;
    if (!ClearCommError(Win32Handle(handle), &errors, &state)) return Fail(Step::Transfer, error);
    error.kind = ComErrorKind::TimedOut;
    error.osCode = 0;
    return false;
  }
  value = byte;
  return true;
}

bool Win32Platform::Write(LineState&, ComHandle handle, const std::uint8_t* data, std::size_t size,
                          std::size_t& taken, ComError& error) {
  // A request beyond a DWORD goes out in pieces, as any short write does.
  const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  DWORD written = 0;
  if (!WriteFile(Win32Handle(handle), data, asked, &written, nullptr)) {
    return Fail(Step::Transfer, error);
  }
  // A synchronous WriteFile that returns having written less has met the write time-out.
  if (written == 0 && asked > 0) {
    error.kind = ComErrorKind::TimedOut;
    error.osCode = 0;
    return false;
  }
  taken = written;
  return true;
}

bool Win32Platform::Close(LineState&, ComHandle handle, ComError& error) {
  if (!CloseHandle(Win32Handle(handle))) return Fail(Step::Transfer, error);
  return true;
}

std::string Win32Platform::ErrorHint(const ComError& error) const {
  if (error.osCode == 0) return {};
  switch (error.kind) {
    case ComErrorKind::Other:
    case ComErrorKind::SettingsRefused:
      return " (Windows error " + std::to_string(error.osCode) + ")";
    default:
      return {};
  }
}

}  // namespace

PortPlatform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

std::string SystemPortDevice(int number) { return "COM" + std::to_string(number); }
