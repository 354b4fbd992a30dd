// kelvarn-flash run as a child process, the way a script runs it: its own environment,
// stdin from /dev/null, stdout and stderr captured (stderr on a pipe or a terminal).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChildProcess;

struct FlashResult {
  int exitStatus = -1;  // -1 when the process did not exit by itself
  std::string out;
  std::string err;
  bool hung = false;  // killed after the time limit
};

// Variables to set (a value) or to remove (nullopt) on top of the test's environment.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Standard error on a pipe of its own, on a terminal, or on standard output's pipe (to read
// both in the order they were written).
enum class ErrorOutput { Pipe, Terminal, WithOutput };

class FlashProcess {
 public:
  // Starts the built kelvarn-flash with the arguments, or `program` (a loader and its
  // program, say) when given. Throws std::runtime_error when the process cannot be started.
  // With `input`, standard input is a pipe that gives those bytes and then ends.
  FlashProcess(const std::vector<std::string>& args, const EnvironmentChanges& environment,
               ErrorOutput errorOutput = ErrorOutput::Pipe,
               const std::vector<std::string>& program = {},
               const std::optional<std::string>& input = std::nullopt);
  ~FlashProcess();  // kills a child still running
  FlashProcess(const FlashProcess&) = delete;
  FlashProcess& operator=(const FlashProcess&) = delete;

  // The process id, for a test that signals what it starts.
  int Pid() const;

  // The next line of standard output as it comes, without its line end (LF or CR LF);
  // empty when the output ended or `limit` passed first. Wait collects what follows.
  std::string OutputLine(std::chrono::milliseconds limit);

  // Collects the output until the child exits; kills it once `limit` has passed.
  FlashResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::unique_ptr<ChildProcess> child_;  // stderr on a pipe, or on a pseudo-terminal
};

// Runs kelvarn-flash to its end.
FlashResult RunFlashProcess(const std::vector<std::string>& args,
                            const EnvironmentChanges& environment = {},
                            ErrorOutput errorOutput = ErrorOutput::Pipe,
                            const std::vector<std::string>& program = {});
