// The probe's commands that only the Windows build has.
//
//   linesettings MODE   the record a port with this mode is handed to SetCommState with, as
//                       NAME=VALUE words (numbers in decimal) | false WINERROR
//   widen HEX           the UTF-16 of these UTF-8 bytes, four hex digits a code unit
//   widenexact HEX      the same, or "none" where the bytes are not UTF-8
//   narrow UNITS        the UTF-8 bytes of these UTF-16 code units (four hex digits each)
#include <windows.h>

#include <optional>

#include "serial/PortPlatformWin32.h"
#include "serial/WideText.h"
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

// Code units as big-endian byte pairs, so that the hex reads as the code points do.
std::string UnitsHex(const std::wstring& units) {
  std::string bytes;
  for (wchar_t unit : units) {
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return ProbeHexEncode(bytes);
}

std::wstring HexUnits(std::string_view hex) {
  const std::string bytes = ProbeHexDecode(hex);
  if (bytes.size() % 2 != 0) throw ProbeBadArgument();
  std::wstring units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    units.push_back(static_cast<wchar_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                         static_cast<unsigned char>(bytes[i + 1])));
  }
  return units;
}

std::string WidenCommand(std::string_view arguments) {
  return UnitsHex(Widen(ProbeHexDecode(arguments)));
}

std::string WidenExactCommand(std::string_view arguments) {
  const std::optional<std::wstring> wide = WidenExact(ProbeHexDecode(arguments));
  return wide ? UnitsHex(*wide) : "none";
}

std::string NarrowCommand(std::string_view arguments) {
  return ProbeHexEncode(Narrow(HexUnits(arguments)));
}

}  // namespace

std::vector<ProbeCommand> PlatformCommands() {
  return {
      {"linesettings", LineSettings},
      {"widen", WidenCommand},
      {"widenexact", WidenExactCommand},
      {"narrow", NarrowCommand},
  };
}
