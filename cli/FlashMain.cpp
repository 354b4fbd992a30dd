// What kelvarn-flash does once the platform's main has its arguments as UTF-8.
#include <exception>
#include <iostream>

#include "cli/Flash.h"

int FlashMain(const std::vector<std::string>& args, bool errIsTerminal) {
  try {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    const ParsedArguments parsed =
        ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), std::cout, std::cerr);
    if (!parsed.request) return static_cast<int>(parsed.status);
    return static_cast<int>(RunFlash(*parsed.request, std::cout, std::cerr, errIsTerminal));
  } catch (const std::exception& error) {
    std::cerr << "kelvarn-flash: " << error.what() << '\n';
    return static_cast<int>(ExitStatus::DeviceFailed);
  }
}
