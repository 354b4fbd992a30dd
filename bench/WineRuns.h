// The Windows build under Wine, measured beside the native programs: its device code's
// transfer (kelvarn-probe.exe running the Program button's operation) and the Win32 window's
// start-up. Both use the test tree's Wine prefix handling and window driver.
#pragma once

#include <memory>
#include <string>

#include "bench/BenchOptions.h"
#include "bench/TransferRuns.h"
#include "testkit/XDisplay.h"

// Why the Windows build cannot be measured here; empty when it can.
std::string WineMissing();

// One transfer by the Windows build, its COM1 the simulator's terminal; timed as
// RunTransfer times the native senders.
TransferRun RunWineTransfer(const Programs& programs, const Payload& payload, bool paced);

// One transfer through the Windows window: kelvarn-loader.exe on `programs.display`, started
// by the window driver, its COM1 the simulator's terminal; the file name set through the
// driver, COM1 and Program clicked by X input. Timed as RunTransfer times the others.
TransferRun RunWineWindowTransfer(const Programs& programs, const Payload& payload, bool paced);

// Starts of kelvarn-loader.exe on an X display of their own, each timed from the driver's
// launch until the window is ready (its input idle, its last control there): seconds.
class WineWindowStarts {
 public:
  WineWindowStarts();  // the display and a fresh wineserver for it
  ~WineWindowStarts();
  WineWindowStarts(const WineWindowStarts&) = delete;
  WineWindowStarts& operator=(const WineWindowStarts&) = delete;

  double Next();

 private:
  std::unique_ptr<XDisplay> display_;
};
