// kelvarn-sim's command line: the device's configuration plus what only the program needs.
#pragma once

#include <string>
#include <vector>

#include "sim/KelvarnSim.h"

struct SimProgramArguments {
  SimConfig config;
  bool help = false;     // --help: print SimUsage() and do nothing else
  std::string linkPath;  // --link: a symbolic link to the slave, for as long as the program runs
};

// Throws std::invalid_argument with a message for the user on bad arguments.
SimProgramArguments ParseSimProgramArguments(const std::vector<std::string>& args);
