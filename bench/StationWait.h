// A station with no board in: what kelvarn-flash station costs while it only looks, every
// half second, for a board that is not there. Two kinds of port: a USB adapter that is out
// (its device node missing, so the open fails), and a fixed port whose board is off (the
// port opens, and ID goes unanswered).
#pragma once

#include <chrono>
#include <string>

struct StationWaitFigures {
  double seconds = 0;          // how long each station waited
  double adapterOutShare = 0;  // its CPU (user + system, wait4) over that time, of one core
  double boardOffShare = 0;
};

// Throws when a station does not run, or does not end with status 0 once told to stop.
StationWaitFigures MeasureStationWait(const std::string& flash, const std::string& workDir,
                                      std::chrono::seconds waiting);
