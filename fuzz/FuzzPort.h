// The serial line of the fuzz targets: what the device "sends" is the fuzzer's input, and
// what the port writes is kept for the target to check. The stand-in platform
// (testkit/ScriptedLine.h) is handed to port 1 of the window's table, so the Com* routines,
// the port object and the device code above them run unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/SerialCom.h"
#include "testkit/ScriptedLine.h"

namespace fuzz_port {

// What a read meets once the fed bytes are used up.
enum class LineEnd {
  Silence,  // the 200 ms limit passes (kind TimedOut)
  HangUp,   // the other side has gone (kind Gone)
};

// The line under port 1, put there on first use.
inline ScriptedLine& Line() {
  static ScriptedLine& line = []() -> ScriptedLine& {
    static ScriptedLine made;
    ComUsePlatform(1, made);
    return made;
  }();
  return line;
}

// Starts a new line: reads return these bytes in order, then fail as `end` says.
inline void Feed(const std::uint8_t* data, std::size_t size, LineEnd end) {
  std::string answers;
  if (size > 0) answers.assign(reinterpret_cast<const char*>(data), size);
  Line().Reset(std::move(answers),
               end == LineEnd::HangUp ? ScriptedLine::End::HangUp : ScriptedLine::End::Silence);
}

// Every byte written to the line since Feed, in order.
inline const std::string& Written() { return Line().Wire(); }
// How many of the fed bytes have been read.
inline std::size_t Consumed() { return Line().AnswersRead(); }
// How many purges since Feed.
inline int Purges() { return Line().Purges(); }

}  // namespace fuzz_port
