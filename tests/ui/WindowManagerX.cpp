#include "tests/ui/WindowManagerX.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace {
using Clock = std::chrono::steady_clock;
}

WindowManager::WindowManager(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
  if (x_ == nullptr) return;
  root_ = DefaultRootWindow(x_);
  protocols_ = XInternAtom(x_, "WM_PROTOCOLS", False);
  ping_ = XInternAtom(x_, "_NET_WM_PING", False);
  // A ping's answer goes to the root window, with a mask that clients read differently.
  XSelectInput(x_, root_, StructureNotifyMask | SubstructureNotifyMask);
  XSync(x_, False);
}

WindowManager::~WindowManager() {
  if (x_ != nullptr) XCloseDisplay(x_);
}

bool WindowManager::TakesPings(unsigned long window) {
  Atom* atoms = nullptr;
  int count = 0;
  if (XGetWMProtocols(x_, window, &atoms, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || atoms[i] == ping_;
  XFree(atoms);
  return found;
}

std::optional<std::chrono::milliseconds> WindowManager::Ping(unsigned long window,
                                                             std::chrono::milliseconds limit) {
  const long stamp = ++stamps_;
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = window;
  ping.xclient.message_type = protocols_;
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(ping_);
  ping.xclient.data.l[1] = stamp;
  ping.xclient.data.l[2] = static_cast<long>(window);
  const auto sent = Clock::now();
  if (XSendEvent(x_, window, False, NoEventMask, &ping) == 0) return std::nullopt;
  XFlush(x_);
  while (Clock::now() - sent < limit) {
    while (XPending(x_) > 0) {
      XEvent event{};
      XNextEvent(x_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
          static_cast<unsigned long>(event.xclient.data.l[0]) == ping_ &&
          event.xclient.data.l[1] == stamp) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      }
    }
    pollfd connection{ConnectionNumber(x_), POLLIN, 0};
    static_cast<void>(::poll(&connection, 1, 20));
  }
  return std::nullopt;
}

void WindowManager::Click(unsigned long window, int x, int y) {
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent click{};
    click.xbutton.type = type;
    click.xbutton.window = window;
    click.xbutton.root = root_;
    click.xbutton.subwindow = None;
    click.xbutton.time = CurrentTime;
    click.xbutton.x = x;
    click.xbutton.y = y;
    click.xbutton.same_screen = True;
    click.xbutton.button = Button1;
    click.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(x_, window, False, NoEventMask, &click);
  }
  XFlush(x_);
}
