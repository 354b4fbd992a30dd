// The line of the platform-seam tests. SeamPlatform.cpp implements the serial platform hooks
// over it and is linked in place of ComPlatformPosix.cpp, so SerialCom.cpp and the device
// code above it run unchanged, and every call that would have reached the OS is kept here
// as it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace seam_line {

// One call of the platform's Write: the bytes it was asked to write, and how many of them
// it took (0 for a call that failed).
struct WriteCall {
  std::string asked;
  std::size_t taken = 0;
};

// Starts a new line: reads return `answers` in order, then time out. Each write takes at
// most `takeAtMost` of the bytes it is asked to write, as a driver that takes only part.
void Reset(const std::string& answers,
           std::size_t takeAtMost = std::numeric_limits<std::size_t>::max());
// The write calls from `call` on (0: the first since Reset) fail, as the OS would refuse.
void FailWritesFrom(std::size_t call);

const std::vector<WriteCall>& Writes();
// Every byte the writes took, in order: what the device would receive.
std::string Wire();
// How many of the answers have been read.
std::size_t AnswersRead();

}  // namespace seam_line
