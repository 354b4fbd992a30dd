// Real input for the windows the bench measures: clicks and keys sent into the X server
// (xdotool, by XTest) as a user's mouse and keyboard arrive, for the Qt window and for the
// Windows window under Wine alike. The window under test learns of them only from X.
#pragma once

#include <string>

// Why no real input can be given here; empty when it can.
std::string XInputMissing();

// The Qt window: finds it on `display` once it is shown, clicks COM1, clicks into the file
// field and types `path`, then clicks Program.
void PressProgramInQtWindow(const std::string& display, const std::string& path);

// A left click at a point of the screen.
void ClickAt(const std::string& display, int x, int y);
