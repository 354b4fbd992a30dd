// kelvarn-loader.exe under Wine for a test: its own X display, kelvarn-sim devices on the
// COM ports of the shared prefix, and kelvarn-window-driver.exe, which starts the loader
// and drives its window by messages.
//
//   KelvarnSim& sim = Device(1);   // before Start(): a device on COM1
//   Start();                       // the loader's window, ready
//   Call("click COM1");            // one driver command (WindowDriver.cpp lists them)
//   Control("Edit3").text          // what a control shows
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/KelvarnSim.h"
#include "tests/support/WineSkip.h"
#include "testkit/XDisplay.h"

inline constexpr const char* WineWindowBootCode = "123456";

// What the driver tells of one control.
struct ControlState {
  std::string kind;                              // the window class
  int left = 0, top = 0, width = 0, height = 0;  // in Form1's client area
  bool enabled = false;
  bool readOnly = false;
  bool visible = false;
  std::string text;
};

// What the driver tells of a message box of the loader.
struct BoxState {
  bool shown = false;
  std::string title;
  std::string text;
  std::string buttons;  // their texts, comma-separated
  long offCentreX = 0, offCentreY = 0;
};

struct BarState {
  int low = -1, high = -1, position = -1;
};

class WineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(ProbeBackend::Wine); }
  void TearDown() override;

  // A quick device (no waits) on `port`, to be there when the loader starts.
  KelvarnSim& Device(ComPort port, SimConfig config = QuickDevice());
  // Points `port` at a device while the loader runs, as a cable plugged in.
  void Attach(ComPort port, KelvarnSim& sim);
  // The loader on a screen of `dpi` dots per inch.
  void Start(int dpi = 96);

  std::string Call(const std::string& line);
  ControlState Control(const std::string& name);
  BoxState Box(int waitMs = 5000);
  BarState Bar();
  bool Checked(const std::string& name) { return Call("check " + name) == "1"; }
  void SetText(const std::string& name, const std::string& text);
  // A picture of the window (or of its box) into the build tree, as BMP.
  void Shot(const std::string& what, const std::string& file);

  static SimConfig QuickDevice();
  // How a path of this machine is named inside Wine.
  static std::string WindowsPath(const std::string& path);

  // Start() gives the loader KELVARN_BOOT_CODE unless a test clears this: the user who
  // starts it from a menu has none.
  bool bootCodeInEnvironment = true;
  std::map<ComPort, std::unique_ptr<KelvarnSim>> devices;
  std::unique_ptr<XDisplay> display;
  std::unique_ptr<Probe> driver;
};
