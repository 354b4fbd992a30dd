// Mode strings such as "115200,n,8,1": baud, parity, data bits, stop bits.
//
// Windows has BuildCommDCBA for these; POSIX has nothing, so the POSIX platform layer
// parses them here. Spaces may stand around every field; the parity letter may be either
// case. Anything else is refused as a whole: no field is guessed or defaulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ModeParity { None, Even, Odd, Mark, Space };
enum class ModeStopBits { One, OneAndHalf, Two };

struct LineMode {
  std::uint32_t baud = 0;
  ModeParity parity = ModeParity::None;
  int dataBits = 8;  // 5..8
  ModeStopBits stopBits = ModeStopBits::One;

  friend bool operator==(const LineMode&, const LineMode&) = default;
};

// The line mode the string names, or nothing when it does not parse.
std::optional<LineMode> ParseModeString(std::string_view text);
