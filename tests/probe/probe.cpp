// kelvarn-probe: reads commands from stdin and answers each with one line (ProbeCommands.h).
//
// Besides the command groups it knows:
//   elapsed -> how many milliseconds the previous command took, for bounding waits
//   quit    -> ok, and the probe ends
#include <chrono>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "tests/probe/ProbeCommands.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every command group of the probe; a new group is one more entry.
std::map<std::string, ProbeHandler, std::less<>> CommandTable() {
  std::map<std::string, ProbeHandler, std::less<>> table;
  for (const auto& group : {SerialCommands, DeviceCommands, PlatformCommands}) {
    for (auto& command : group()) table.emplace(command.name, command.run);
  }
  return table;
}

std::string Run(const std::map<std::string, ProbeHandler, std::less<>>& table,
                std::string_view line) {
  const std::string_view name = ProbeFirstWord(line);
  const auto found = table.find(name);
  if (found == table.end()) return "error unknown-command";
  try {
    return found->second(line);
  } catch (const ProbeBadArgument&) {
    return "error bad-argument";
  } catch (const std::exception& failure) {
    return std::string("error exception ") + failure.what();
  }
}

}  // namespace

int main() {
  const auto table = CommandTable();
  Clock::duration previous{};
  std::string line;
  while (std::getline(std::cin, line)) {
    // The Windows build may see CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto started = Clock::now();
    std::string result;
    if (line == "quit") {
      std::cout << "ok" << std::endl;
      return 0;
    }
    if (line == "elapsed") {
      result =
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(previous).count());
    } else {
      result = Run(table, line);
    }
    previous = Clock::now() - started;
    // A result that held a line break would be two lines to the client.
    for (char& c : result) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cout << result << std::endl;
  }
  return 0;
}
