// kelvarn-probe: a line-oriented driver of the loader's modules, for tests that run the
// Windows build under Wine (and the same tests on the native build).
//
// One command a line on stdin, one result line for each on stdout. Bytes travel as hex
// ("0D0A", "-" for none). A command group lives in a file of its own and hands its
// commands to probe.cpp's table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/SerialCom.h"
#include "testkit/ProbeWire.h"

// A handler gets the rest of the line after the command's name and returns the result line.
using ProbeHandler = std::function<std::string(std::string_view arguments)>;

struct ProbeCommand {
  std::string name;
  ProbeHandler run;
};

// The command groups.
std::vector<ProbeCommand> SerialCommands();
std::vector<ProbeCommand> DeviceCommands();
// What only this platform's build has (PlatformCommandsPosix.cpp, PlatformCommandsWin32.cpp).
std::vector<ProbeCommand> PlatformCommands();

// Argument helpers for handlers.
std::vector<std::string_view> ProbeWords(std::string_view text);
// Splits off the first word; the rest keeps its spaces but loses the one separator.
std::string_view ProbeFirstWord(std::string_view& text);
ComPort ProbePort(std::string_view word);
std::string ProbeKindName(ComErrorKind kind);
