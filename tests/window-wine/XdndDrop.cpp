// The source side of XDND version 5: Enter, Position, then Drop once Status came, serving
// the target's SelectionRequest for the data all the while.
#include "tests/window-wine/XdndDrop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Atoms {
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uriList(XInternAtom(d, "text/uri-list", False)) {}
  Atom aware, enter, position, status, drop, finished, leave, selection, copy, uriList;
};

bool IsAware(Display* d, Window w, const Atoms& atoms) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type,
                                     &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return got == Success && type != None && count > 0;
}

// The XdndAware window under the point: from the top-level window there down its children.
Window TargetAt(Display* d, Window root, int x, int y, const Atoms& atoms) {
  Window at = root;
  for (int depth = 0; depth < 16; ++depth) {
    int childX = 0, childY = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, root, at, x, y, &childX, &childY, &child)) return None;
    if (child == None) return None;
    if (IsAware(d, child, atoms)) return child;
    at = child;
  }
  return None;
}

void Send(Display* d, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = d;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(d, target, False, NoEventMask, &event);
  XFlush(d);
}

// Serves the data while waiting for a client message of `type`; false at the time limit.
bool Await(Display* d, Atom type, const Atoms& atoms, const std::string& data, XEvent& answer) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent event{};
      XNextEvent(d, &event);
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == atoms.uriList && request.property != None) {
          XChangeProperty(d, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (event.type == ClientMessage && event.xclient.message_type == type) {
        answer = event;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

XdndOutcome DropUris(const std::string& name, int x, int y, const std::vector<std::string>& uris) {
  XdndOutcome outcome;
  Display* d = XOpenDisplay(name.c_str());
  if (d == nullptr) {
    outcome.failure = "cannot open display " + name;
    return outcome;
  }
  const Atoms atoms(d);
  const Window root = DefaultRootWindow(d);
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  std::string data;
  for (const std::string& uri : uris) data += uri + "\r\n";

  const Window target = TargetAt(d, root, x, y, atoms);
  outcome.targetFound = target != None;
  if (target == None) {
    outcome.failure = "no XdndAware window under the point";
  } else {
    XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
    const long source32 = static_cast<long>(source);
    Send(d, target, atoms.enter, {source32, 5L << 24, static_cast<long>(atoms.uriList), 0, 0});
    Send(d, target, atoms.position,
         {source32, 0, (static_cast<long>(x) << 16) | y, CurrentTime,
          static_cast<long>(atoms.copy)});
    XEvent answer{};
    if (!Await(d, atoms.status, atoms, data, answer)) {
      outcome.failure = "no XdndStatus";
    } else {
      outcome.accepted = (answer.xclient.data.l[1] & 1) != 0;
      if (!outcome.accepted) {
        Send(d, target, atoms.leave, {source32, 0, 0, 0, 0});
      } else {
        Send(d, target, atoms.drop, {source32, 0, CurrentTime, 0, 0});
        outcome.finished = Await(d, atoms.finished, atoms, data, answer);
        if (!outcome.finished) outcome.failure = "no XdndFinished";
      }
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return outcome;
}
