// The serial line of the fuzz targets: what the device "sends" is the fuzzer's input, and
// what the module writes is kept for the target to check. ComPlatformFuzz.cpp implements
// the platform hooks over it and is linked in place of the POSIX layer, so SerialCom.cpp
// and the device code above it run unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_port {

// What a read meets once the fed bytes are used up.
enum class LineEnd {
  Silence,  // the 200 ms limit passes (kind TimedOut)
  HangUp,   // the other side has gone (kind Gone)
};

// Starts a new line: reads return these bytes in order, then fail as `end` says.
void Feed(const std::uint8_t* data, std::size_t size, LineEnd end);

// Every byte written to the line since Feed, in order.
const std::string& Written();
// How many of the fed bytes have been read.
std::size_t Consumed();
// How many purges since Feed.
int Purges();

}  // namespace fuzz_port
