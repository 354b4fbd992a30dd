#include "bench/SyscallCount.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace {

bool IsPoll(std::string_view name) {
  return name == "poll" || name == "ppoll" || name == "select" || name == "pselect6";
}
bool IsRead(std::string_view name) {
  return name == "read" || name == "readv" || name == "pread64";
}
bool IsWrite(std::string_view name) {
  return name == "write" || name == "writev" || name == "pwrite64";
}

// The path strace -y shows for the call's descriptor: read(3</dev/pts/4>, ...) or
// poll([{fd=3</dev/pts/4>, ...}], ...).
std::string_view DescriptorPath(std::string_view arguments) {
  const std::size_t open = arguments.find('<');
  if (open == std::string_view::npos) return {};
  const std::size_t close = arguments.find('>', open);
  if (close == std::string_view::npos) return {};
  return arguments.substr(open + 1, close - open - 1);
}

bool IsLine(std::string_view path) {
  return path.starts_with("/dev/pts/") || path.starts_with("/dev/tty");
}

// The call's result: "...)     = 1" (strace pads to a column); 0 for an error.
double Result(std::string_view line) {
  const std::size_t equals = line.rfind(" = ");
  if (equals == std::string_view::npos) return 0;
  const std::string_view result = line.substr(equals + 3);
  double value = 0;
  for (const char c : result) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

double SyscallCounts::Others() const {
  double sum = 0;
  for (const auto& [name, count] : others) sum += count;
  return sum;
}

std::vector<std::string> StraceWrapper(const std::string& strace, const std::string& tracePath) {
  return {strace, "-f", "-qq", "-y", "-o", tracePath, "--"};
}

SyscallCounts CountSyscalls(const std::string& tracePath, const std::string& firmwarePath) {
  std::ifstream trace(tracePath);
  if (!trace) throw std::runtime_error("no trace at " + tracePath);
  SyscallCounts counts;
  std::string text;
  while (std::getline(trace, text)) {
    std::string_view line = text;
    // "PID call(...) = result"; signals, exits and the second halves of interrupted calls
    // are no calls of their own.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    line.remove_prefix(space + 1);
    while (line.starts_with(" ")) line.remove_prefix(1);
    if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("<...")) continue;
    const std::size_t paren = line.find('(');
    if (paren == std::string_view::npos || paren == 0) continue;
    const std::string_view name = line.substr(0, paren);
    const std::string_view path = DescriptorPath(line.substr(paren + 1));

    if (IsLine(path) && IsWrite(name)) {
      ++counts.lineWrites;
      counts.lineBytes += Result(line);
    } else if (IsLine(path) && IsRead(name)) {
      ++counts.lineReads;
    } else if (IsLine(path) && IsPoll(name)) {
      ++counts.linePolls;
    } else if (path == firmwarePath && IsRead(name)) {
      ++counts.fileReads;
    } else {
      ++counts.others[std::string(name)];
    }
  }
  return counts;
}

SyscallCounts PerBlock(const SyscallCounts& fewer, const SyscallCounts& more, double extraBlocks) {
  SyscallCounts per;
  per.lineWrites = (more.lineWrites - fewer.lineWrites) / extraBlocks;
  per.lineBytes = (more.lineBytes - fewer.lineBytes) / extraBlocks;
  per.lineReads = (more.lineReads - fewer.lineReads) / extraBlocks;
  per.linePolls = (more.linePolls - fewer.linePolls) / extraBlocks;
  per.fileReads = (more.fileReads - fewer.fileReads) / extraBlocks;
  for (const auto& [name, count] : more.others) per.others[name] = count / extraBlocks;
  for (const auto& [name, count] : fewer.others) per.others[name] -= count / extraBlocks;
  for (auto it = per.others.begin(); it != per.others.end();) {
    // Calls that do not grow with the file are no cost per block.
    it = it->second < 1e-9 && it->second > -1e-9 ? per.others.erase(it) : std::next(it);
  }
  return per;
}
