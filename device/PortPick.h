// RadioGroup1Click without a window, for both windows and kelvarn-flash: close every slot,
// open the picked port with the device's line, or say why not.
#pragma once

#include <string>

#include "serial/SerialCom.h"

// What a pick decided. A window shows `message` in the port box when the open failed, and
// then falls back to no port.
struct PortPick {
  enum class Outcome { AlreadyOpen, Opened, Failed };
  Outcome outcome = Outcome::AlreadyOpen;
  int selectedPort = -1;  // SelectedPort after the pick
  std::string message;    // PortFailureText: "COMn is not available", a line break, the reason
};

// Picks the port of list index `index` (0 for COM1) with `selectedPort` open until now:
// every slot is closed first, then the port is opened with the device's mode.
PortPick PickPort(int selectedPort, int index);
