// PortAdvice: what a user is told when a port cannot be opened, in the window's box and on
// kelvarn-flash's stderr alike: the reason, and from what the serial module found out about
// the failure, for a missing device the devices present and how one becomes the entry (on
// Linux a device path to map, on Windows a COM number to give in Device Manager), for a busy
// one what usually holds it and who does. The words that depend on the platform are its
// part's (PortAdvicePosix.cpp, PortAdviceWin32.cpp).
#pragma once

#include <string>

#include "serial/PortFailure.h"

// "COM3 is not available" for `entry` "COM3", and on the next line the reason line. An empty
// `entry` (a device named by its path) gives the reason line alone.
std::string PortFailureText(const PortFailure& failure, const std::string& entry);

// The reason line: the serial module's text, then for a missing device the devices present
// and how to give one to this entry, for a busy one what usually holds it and its holder.
std::string PortProblemLine(const PortFailure& failure);

// The serial module's text of a failed open, less the platform's hint where a finding says
// it better (which group to join, or that joining it takes a new login).
std::string OpenErrorText(const ComError& error, const std::vector<PortFinding>& findings);

// "kelvarn-flash (process 1234)"; "process 1234" when its name cannot be read.
std::string PortHolderText(const PortHolder& holder);

// One problem in words: the cause's stable word, what was found, and the one line that
// mends it. The doctor prints these; the box and kelvarn-flash's open failures add them
// under the reason line.
struct PortAdviceLine {
  std::string cause;  // PortCauseWord
  std::string text;
  std::string fix;
};
PortAdviceLine AdviceFor(const PortFinding& finding);
