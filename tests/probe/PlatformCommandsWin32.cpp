// The probe's commands that only the Windows build has.
//
//   linesettings MODE   the record a port with this mode is handed to SetCommState with, as
//                       NAME=VALUE words (numbers in decimal) | false WINERROR
#include <windows.h>

#include "serial/ComPlatformWin32.h"
#include "tests/probe/ProbeCommands.h"

namespace {

std::string LineSettings(std::string_view arguments) {
  DCB settings;
  if (!BuildLineSettings(std::string(arguments), settings)) {
    return "false " + std::to_string(GetLastError());
  }
  std::string out;
  const auto add = [&out](const char* name, unsigned long value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += std::to_string(value);
  };
  add("BaudRate", settings.BaudRate);
  add("ByteSize", settings.ByteSize);
  add("Parity", settings.Parity);
  add("StopBits", settings.StopBits);
  add("fBinary", settings.fBinary);
  add("fParity", settings.fParity);
  add("fOutxCtsFlow", settings.fOutxCtsFlow);
  add("fOutxDsrFlow", settings.fOutxDsrFlow);
  add("fDsrSensitivity", settings.fDsrSensitivity);
  add("fDtrControl", settings.fDtrControl);
  add("fRtsControl", settings.fRtsControl);
  add("fOutX", settings.fOutX);
  add("fInX", settings.fInX);
  add("XonChar", static_cast<unsigned char>(settings.XonChar));
  add("XoffChar", static_cast<unsigned char>(settings.XoffChar));
  add("DCBlength", settings.DCBlength);
  return out;
}

}  // namespace

std::vector<ProbeCommand> PlatformCommands() {
  return {
      {"linesettings", LineSettings},
  };
}
