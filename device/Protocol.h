// What the loader and the device agree on: the line, the waits, the block size. The
// simulator and the bench's reference sender keep their own copies on purpose, as
// independent checks of these.
#pragma once

#include <cstddef>

// The device's line: 115200 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char PortMode[] = "115200,n,8,1";

inline constexpr int EraseTimeLimitMs = 819'200;
inline constexpr int ReceiveTimeLimitMs = 20'000;
inline constexpr std::size_t BlockSize = 128;
inline constexpr char EnterKey = 13;
