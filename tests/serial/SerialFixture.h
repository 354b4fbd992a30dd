// The serial module on a real pseudo-terminal, kelvarn-sim on the other side, as COM1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "serial/SerialCom.h"
#include "tests/support/SimPort.h"

using namespace std::chrono_literals;

inline constexpr ComPort TestPort = 1;
inline constexpr const char* Mode = "115200,n,8,1";

// A wait this long means a hang, never a slow machine.
inline constexpr std::chrono::milliseconds HangLimit = 5000ms;

// The read limit with room on both sides: long enough to be the time-out and not an early
// return, short enough to tell it from a hang.
inline constexpr std::chrono::milliseconds AtLeastReadLimit = 150ms;
inline constexpr std::chrono::milliseconds AtMostReadLimit = 2000ms;

template <typename Action>
std::chrono::milliseconds TimeOf(Action&& action) {
  const auto started = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started);
}

// A device that answers at once.
inline SimConfig QuickDevice() {
  SimConfig config;
  config.delays.clear();
  return config;
}

class SerialTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ComPort port = 1; port <= ComPortCount; ++port) ComClose(port);
  }

  // Puts a device on COM1 and opens the port as the window does.
  void Attach(SimConfig config = QuickDevice()) {
    device = std::make_unique<SimPort>(TestPort, std::move(config));
    ASSERT_TRUE(ComOpen(TestPort, Mode)) << ComErrorText(ComLastError(TestPort));
  }

  KelvarnSim& sim() { return device->sim(); }

  std::unique_ptr<SimPort> device;
};
