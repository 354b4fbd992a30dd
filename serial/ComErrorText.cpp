// The user's line for each kind of failure. The platform adds what only it can say
// (which group to join, which setting names the device, the OS's own words).
#include "serial/PortPlatform.h"
#include "serial/SerialCom.h"
#include "serial/SerialPort.h"

namespace {

std::string SharedText(const ComError& error) {
  const std::string& device = error.device;
  switch (error.kind) {
    case ComErrorKind::None:
      return device + ": no error";
    case ComErrorKind::NoPort:
      if (device.empty()) return "no port: choose one of COM1 to COM8";
      return device + " is not open";
    case ComErrorKind::NotFound:
      return "no such device: " + device;
    case ComErrorKind::AccessDenied:
      return "you may not use " + device;
    case ComErrorKind::Busy:
      return device + " is in use by another program";
    case ComErrorKind::NotSerial:
      return device + " is not a serial port";
    case ComErrorKind::BadMode:
      return device + ": the line settings are not understood";
    case ComErrorKind::SettingsRefused:
      return device + " refused the line settings";
    case ComErrorKind::Gone:
      return device + " has gone away (unplugged?)";
    case ComErrorKind::TimedOut:
      return "no answer on " + device;
    case ComErrorKind::ReplyTooLong:
      return device + " sent a line of " + std::to_string(ComReplyLimit) + " bytes without an end";
    case ComErrorKind::ReplyTooSlow:
      return device + " sent a line that did not end within " +
             std::to_string(ComReplyTimeLimitMs / 1000) + " s";
    case ComErrorKind::Other:
      return device + " failed";
  }
  return device + " failed";
}

}  // namespace

std::string ComErrorText(const ComError& error) {
  // A device the caller named is not the platform's mapping to fix.
  if (error.kind == ComErrorKind::NotFound && error.named) {
    return SharedText(error);
  }
  return SharedText(error) + SystemPlatform().ErrorHint(error);
}
