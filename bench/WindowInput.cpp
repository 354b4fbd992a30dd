#include "bench/WindowInput.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "testkit/ChildProcess.h"
#include "ui/form/Form1Design.h"

namespace {

constexpr const char* XdoTool = "/usr/bin/xdotool";
// Far beyond a window's start: only a window that never shows runs into it.
constexpr std::chrono::milliseconds ShowLimit{30'000};

struct Point {
  int x, y;
};

Point Centre(const char* name) {
  const ControlDesign* control = FindControl(name);
  if (control == nullptr) throw std::logic_error(std::string("no control ") + name);
  return {control->place.left + control->place.width / 2,
          control->place.top + control->place.height / 2};
}

// COM1's radio mark: the first of the eight rows below the group's caption, near its left.
Point FirstPortItem() {
  const ControlPlace& group = FindControl("RadioGroup1")->place;
  constexpr int CaptionHeight = 15;
  const int row = (group.height - CaptionHeight - 4) / static_cast<int>(ComPortCount);
  return {group.left + 12, group.top + CaptionHeight + row / 2};
}

// A click at a point of the window the chain found first.
void AddClick(std::vector<std::string>& chain, Point at) {
  chain.insert(chain.end(), {"mousemove", "--window", "%1", std::to_string(at.x),
                             std::to_string(at.y), "click", "1"});
}

std::string EscapedCaption() {
  std::string pattern = "^";
  for (const char c : std::string(WindowCaption)) {
    if (c == '.') pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// Runs one xdotool command chain on `display`; throws with what it said when it fails or
// outlasts `limit`.
void XInput(const std::string& display, const std::vector<std::string>& chain,
            std::chrono::milliseconds limit) {
  LaunchPlan plan;
  plan.argv = {XdoTool};
  plan.argv.insert(plan.argv.end(), chain.begin(), chain.end());
  plan.environment = {{"DISPLAY", display}};
  plan.output = ChildStream::Pipe();
  plan.errors = ChildStream::Pipe();
  ChildProcess xdotool(plan);
  const ChildOutput said = xdotool.Collect(limit);
  const auto exit = xdotool.Wait(std::chrono::milliseconds(1000));
  if (!said.ended || !exit || exit->status != 0) {
    throw std::runtime_error("xdotool " + (chain.empty() ? std::string() : chain.front()) +
                             " failed: " + said.err.substr(0, 300));
  }
}

}  // namespace

std::string XInputMissing() {
  return std::filesystem::exists(XdoTool) ? "" : "no xdotool (package xdotool)";
}

void PressProgramInQtWindow(const std::string& display, const std::string& path) {
  const std::vector<std::string> find = {"search", "--sync", "--onlyvisible", "--name",
                                         EscapedCaption()};
  std::vector<std::string> chain = find;
  AddClick(chain, FirstPortItem());
  AddClick(chain, Centre("Edit2"));
  // "type" takes every word after it as text: it ends a chain.
  chain.insert(chain.end(), {"type", "--delay", "2", path});
  XInput(display, chain, ShowLimit);
  chain = find;
  AddClick(chain, Centre("Button3"));
  XInput(display, chain, ShowLimit);
}

void ClickAt(const std::string& display, int x, int y) {
  XInput(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}, ShowLimit);
}
