// The serial platform hooks over the seam line (SeamLine.h): no OS is touched. Reads take
// the answers given and never block; writes are kept call by call.
#include <algorithm>

#include "serial/ComPlatform.h"
#include "serial/ModeString.h"
#include "tests/seam/SeamLine.h"

namespace {

struct Line {
  std::string answers;
  std::size_t next = 0;
  std::size_t takeAtMost = std::numeric_limits<std::size_t>::max();
  std::size_t failFrom = std::numeric_limits<std::size_t>::max();
  std::vector<seam_line::WriteCall> writes;
};

Line& TheLine() {
  static Line line;
  return line;
}

bool FailWith(ComErrorKind kind, ComError& error) {
  error.kind = kind;
  error.osCode = 0;
  return false;
}

}  // namespace

namespace seam_line {

void Reset(const std::string& answers, std::size_t takeAtMost) {
  TheLine() = Line{};
  TheLine().answers = answers;
  TheLine().takeAtMost = takeAtMost;
}

void FailWritesFrom(std::size_t call) { TheLine().failFrom = call; }

const std::vector<WriteCall>& Writes() { return TheLine().writes; }

std::string Wire() {
  std::string wire;
  for (const WriteCall& call : TheLine().writes) wire += call.asked.substr(0, call.taken);
  return wire;
}

std::size_t AnswersRead() { return TheLine().next; }

}  // namespace seam_line

namespace com_platform {

std::string DeviceName(ComPort port) { return "seam-line-" + std::to_string(port); }

ComHandle Open(ComPort port, ComError&) { return static_cast<ComHandle>(port); }

bool ApplyMode(ComPort, ComHandle, const std::string& mode, ComError& error) {
  if (!ParseModeString(mode)) return FailWith(ComErrorKind::BadMode, error);
  return true;
}

bool ApplyTimeouts(ComPort, ComHandle, const ComTimeoutValues&, ComError&) { return true; }

bool Purge(ComHandle, ComError&) { return true; }

bool ReadByte(ComPort, ComHandle, std::uint8_t& value, ComError& error) {
  Line& line = TheLine();
  if (line.next >= line.answers.size()) return FailWith(ComErrorKind::TimedOut, error);
  value = static_cast<std::uint8_t>(line.answers[line.next++]);
  return true;
}

bool Write(ComHandle, const std::uint8_t* data, std::size_t size, std::size_t& taken,
           ComError& error) {
  Line& line = TheLine();
  seam_line::WriteCall call{std::string(reinterpret_cast<const char*>(data), size), 0};
  if (line.writes.size() >= line.failFrom) {
    line.writes.push_back(std::move(call));
    return FailWith(ComErrorKind::Gone, error);
  }
  // Like a tty: a request for nothing takes nothing and succeeds.
  call.taken = std::min(size, line.takeAtMost);
  taken = call.taken;
  line.writes.push_back(std::move(call));
  return true;
}

bool Close(ComPort, ComHandle, ComError&) { return true; }

std::string ErrorHint(const ComError&) { return {}; }

}  // namespace com_platform
