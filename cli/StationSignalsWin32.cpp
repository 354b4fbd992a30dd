// Ctrl-C and Ctrl-Break counted in an atomic and taken as handled; a closed console window
// or a logoff is left to the handlers installed before, which end the process.
#include <windows.h>

#include <atomic>

#include "cli/StationSignals.h"

namespace {

std::atomic<int> Requests{0};

BOOL WINAPI CountRequest(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  Requests.fetch_add(1, std::memory_order_relaxed);
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  Requests.store(0);
  installed_ = SetConsoleCtrlHandler(CountRequest, TRUE) != 0;
}

StopRequests::~StopRequests() {
  // At the end there is nothing left to do should the console refuse.
  if (installed_) SetConsoleCtrlHandler(CountRequest, FALSE);
}

int StopRequests::Count() const { return Requests.load(std::memory_order_relaxed); }
