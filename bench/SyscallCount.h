// System calls of a sender, from a trace written by `strace -f -y -o FILE`: the calls on the
// serial line and on the firmware file told apart from all the others.
#pragma once

#include <map>
#include <string>
#include <vector>

struct SyscallCounts {
  double lineWrites = 0;                 // write calls on the pseudo-terminal
  double lineBytes = 0;                  // bytes those calls wrote
  double lineReads = 0;                  // read calls on it
  double linePolls = 0;                  // poll/ppoll/select on it: the wait before a read
  double fileReads = 0;                  // read calls on the firmware file
  std::map<std::string, double> others;  // every other call, by name

  double Others() const;
  double Total() const { return lineWrites + lineReads + linePolls + fileReads + Others(); }
};

// The command line that makes the trace `strace -f -y -o trace` would: goes before the
// program's own.
std::vector<std::string> StraceWrapper(const std::string& strace, const std::string& tracePath);

// Counts the calls in the trace; `firmwarePath` is the file being sent.
SyscallCounts CountSyscalls(const std::string& tracePath, const std::string& firmwarePath);

// What one more block costs: the difference of two runs over the difference of their blocks,
// so that start-up and the commands before the transfer drop out.
SyscallCounts PerBlock(const SyscallCounts& fewer, const SyscallCounts& more, double extraBlocks);
