// A file manager's drop, as an X client of the test's own does it: the XDND exchange with
// the window under a point of the screen, offering text/uri-list. Wine's X11 driver answers
// it for a window that accepts files and hands the files to it as WM_DROPFILES.
#pragma once

#include <string>
#include <vector>

struct XdndOutcome {
  bool targetFound = false;  // an XdndAware window is under the point
  bool accepted = false;     // its XdndStatus took the drop
  bool finished = false;     // its XdndFinished came after the drop
  std::string failure;       // what went wrong, for the test's message
};

// Drops `uris` ("file:///tmp/a.zip") at (x, y) of the root window of `display` (":N").
XdndOutcome DropUris(const std::string& display, int x, int y,
                     const std::vector<std::string>& uris);
