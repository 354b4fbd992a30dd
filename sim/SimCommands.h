// The command lines the device knows and its normal answers to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/KelvarnSim.h"

// Which command a line (without its CR) is. Only exact texts count: "id", " ID" or "ID "
// are lines the device does not know.
SimCommand ClassifyLine(std::string_view line, const SimConfig& config);

// The reply text the device gives when no fault switch says otherwise.
std::string NormalReply(SimCommand command, std::string_view line, const SimConfig& config);

// The name a command goes by on kelvarn-sim's command line and in its trace: ID, IV, BOOT,
// ERASE, RECEIVE, OTHER.
std::string_view SimCommandName(SimCommand command);
std::optional<SimCommand> SimCommandFromName(std::string_view name);  // any letter case
