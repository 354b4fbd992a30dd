// The serial platform hooks over the fuzz line (FuzzPort.h): no OS is touched. Reads take
// the fuzzer's bytes and never block, so no input can make a target wait.
//
// A purge discards nothing: the fed bytes stand for what the device sends from now on,
// and none of it has arrived yet when the purge runs.
#include "fuzz/FuzzPort.h"
#include "serial/ComPlatform.h"
#include "serial/ModeString.h"

namespace {

struct Line {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  fuzz_port::LineEnd end = fuzz_port::LineEnd::Silence;
  std::string written;
  int purges = 0;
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

namespace fuzz_port {

void Feed(const std::uint8_t* data, std::size_t size, LineEnd end) {
  Line& line = TheLine();
  line.data = data;
  line.size = size;
  line.next = 0;
  line.end = end;
  line.written.clear();
  line.purges = 0;
}

const std::string& Written() { return TheLine().written; }
std::size_t Consumed() { return TheLine().next; }
int Purges() { return TheLine().purges; }

}  // namespace fuzz_port

namespace com_platform {

std::string DeviceName(ComPort port) { return "fuzz-line-" + std::to_string(port); }

ComHandle Open(ComPort port, ComError&) { return static_cast<ComHandle>(port); }

// The real parser decides, so a fuzzed mode string reaches ComOpen's failure path too.
bool ApplyMode(ComPort, ComHandle, const std::string& mode, ComError& error) {
  if (!ParseModeString(mode)) return FailWith(ComErrorKind::BadMode, error);
  return true;
}

bool ApplyTimeouts(ComPort, ComHandle, const ComTimeoutValues&, ComError&) { return true; }

bool Purge(ComHandle, ComError&) {
  ++TheLine().purges;
  return true;
}

bool ReadByte(ComPort, ComHandle, std::uint8_t& value, ComError& error) {
  Line& line = TheLine();
  if (line.next >= line.size) {
    return FailWith(
        line.end == fuzz_port::LineEnd::HangUp ? ComErrorKind::Gone : ComErrorKind::TimedOut,
        error);
  }
  value = line.data[line.next++];
  return true;
}

bool Write(ComHandle, const std::uint8_t* data, std::size_t size, std::size_t& taken, ComError&) {
  TheLine().written.append(reinterpret_cast<const char*>(data), size);
  taken = size;
  return true;
}

bool Close(ComPort, ComHandle, ComError&) { return true; }

std::string ErrorHint(const ComError&) { return {}; }

}  // namespace com_platform
