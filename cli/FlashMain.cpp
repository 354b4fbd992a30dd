// What kelvarn-flash does once the platform's main has its arguments as UTF-8.
#include <exception>
#include <iostream>

#include "cli/Flash.h"

// Parses the arguments, hands the request to the one runner that fits its command and number of
// ports, and returns that runner's status as the exit code; a standard exception from any of these
// steps ends as DeviceFailed.
int FlashMain(const std::vector<std::string>& args, ErrorTerminal terminal) {
  try {
    std::vector<const char*> argv;
    // Borrowed pointers: args outlives them. Its first entry must be the program's name, which
    // CLI11 skips.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    const ParsedArguments parsed =
        ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), std::cout, std::cerr);
    // Help, version or a usage error: the parser has already printed the text.
    if (!parsed.request) return static_cast<int>(parsed.status);
    const FlashRequest& request = *parsed.request;
    if (request.command == FlashCommand::Station) {
      return static_cast<int>(RunStation(request, std::cout, std::cerr, terminal));
    }
    if (request.command == FlashCommand::Doctor) {
      return static_cast<int>(RunDoctor(request, std::cout, std::cerr));
    }
    // list-ports and access-code concern the machine, not a board: once, whatever the ports.
    const bool perBoard =
        request.command != FlashCommand::ListPorts && request.command != FlashCommand::AccessCode;
    // One port goes on to RunFlash, which reads only the first; two or more need RunBoards.
    if (request.ports.size() > 1 && perBoard) {
      return static_cast<int>(RunBoards(request, std::cout, std::cerr, terminal));
    }
    return static_cast<int>(RunFlash(request, std::cout, std::cerr, terminal.terminal));
  } catch (const std::exception& error) {
    std::cerr << "kelvarn-flash: " << error.what() << '\n';
    return static_cast<int>(ExitStatus::DeviceFailed);
  }
}
