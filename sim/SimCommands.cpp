#include "sim/SimCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

constexpr std::string_view BootPrefix = "IV ";
constexpr std::size_t BootCodeDigits = 6;

bool IsSixDigits(std::string_view text) {
  return text.size() == BootCodeDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::array<std::pair<SimCommand, std::string_view>, 6> Names = {{
    {SimCommand::Id, "ID"},
    {SimCommand::Version, "IV"},
    {SimCommand::BootStart, "BOOT"},
    {SimCommand::Erase, "ERASE"},
    {SimCommand::Receive, "RECEIVE"},
    {SimCommand::Other, "OTHER"},
}};

}  // namespace

// The command texts written out here, not taken from device/: the device checks the loader's.
SimCommand ClassifyLine(std::string_view line, const SimConfig& config) {
  if (line == "ID") return SimCommand::Id;
  if (line == "IV") return SimCommand::Version;
  if (line == "$E") return SimCommand::Erase;
  if (line == "$P") return SimCommand::Receive;
  if (line.starts_with(BootPrefix)) {
    const std::string_view code = line.substr(BootPrefix.size());
    // A configured code of another shape still opens the boot loader.
    if (IsSixDigits(code) || code == config.bootCode) return SimCommand::BootStart;
  }
  return SimCommand::Other;
}

std::string NormalReply(SimCommand command, std::string_view line, const SimConfig& config) {
  switch (command) {
    case SimCommand::Id:
      return config.identity;
    case SimCommand::Version:
      return config.version;
    case SimCommand::BootStart:
      return line.substr(BootPrefix.size()) == config.bootCode ? "OK" : config.wrongCodeReply;
    case SimCommand::Erase:
    case SimCommand::Receive:
      return "OK";
    case SimCommand::Other:
      break;
  }
  return config.otherReply ? *config.otherReply : std::string(line);
}

std::string_view SimCommandName(SimCommand command) {
  for (const auto& [known, name] : Names) {
    if (known == command) return name;
  }
  return "OTHER";
}

std::optional<SimCommand> SimCommandFromName(std::string_view name) {
  for (const auto& [command, known] : Names) {
    const bool same =
        std::equal(name.begin(), name.end(), known.begin(), known.end(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    if (same) return command;
  }
  return std::nullopt;
}
