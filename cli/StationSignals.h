// The station's Ctrl-C: counted, not obeyed at once. A station ends between boards, so the
// signal (POSIX: SIGINT, SIGTERM; Windows: Ctrl-C, Ctrl-Break) only counts up a number
// that the station's loop looks at; the first asks for the end, the second abandons the
// boards still in progress. One part per platform (StationSignalsPosix.cpp, ...Win32.cpp).
#pragma once

class StopRequests {
 public:
  // Takes the signals over for the object's life; the earlier handling comes back after.
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // False when the system refused the handler: Ctrl-C then ends the station as it ends
  // any program. (A Ctrl-C the caller has us ignore, as nohup does, stays ignored.)
  bool Installed() const { return installed_; }
  // How many came since the object was made.
  int Count() const;

 private:
  bool installed_ = false;
};
