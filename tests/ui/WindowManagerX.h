// A window manager's side of the X protocol, as much as a test needs: on a connection of its
// own, it pings a window (_NET_WM_PING) and clicks into it. Xlib stays out of this header:
// its macros (None, Button1 .. Button5, KeyPress) would clash with Qt's names and Form1's.
#pragma once

#include <chrono>
#include <optional>
#include <string>

class WindowManager {
 public:
  // Connects to `display` (":N"); Connected() tells whether that worked.
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Connected() const { return x_ != nullptr; }

  // The window names _NET_WM_PING among its WM_PROTOCOLS: a window manager pings only then.
  bool TakesPings(unsigned long window);
  // How long the window took to answer a ping, sent to the root window as the protocol
  // says; nothing when no answer came within `limit`.
  std::optional<std::chrono::milliseconds> Ping(unsigned long window,
                                                std::chrono::milliseconds limit);
  // A left click at a point of the window, handed by the server to the window's owner.
  void Click(unsigned long window, int x, int y);

 private:
  struct _XDisplay* x_ = nullptr;
  unsigned long root_ = 0;
  unsigned long protocols_ = 0;
  unsigned long ping_ = 0;
  long stamps_ = 0;
};
