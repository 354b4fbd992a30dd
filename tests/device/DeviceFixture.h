// The device operations behind a headless view, on COM1, with kelvarn-sim as the device.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

#include "device/Device.h"
#include "tests/support/FirmwareImage.h"
#include "testkit/RecordingView.h"
#include "tests/support/SimPort.h"
#include "tests/support/TempFiles.h"

inline constexpr const char* TestBootCode = "123456";
inline constexpr const char* Mode = "115200,n,8,1";

// A device that answers at once, so tests spend no time in waits they do not look at.
inline SimConfig QuickDevice() {
  SimConfig config;
  config.bootCode = TestBootCode;
  config.delays.clear();
  return config;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KELVARN_BOOT_CODE", TestBootCode, 1); }
  void TearDown() override { ::unsetenv("KELVARN_BOOT_CODE"); }

  // Attaches the device to COM1 and opens it as the window would.
  void Attach(SimConfig config = QuickDevice()) {
    device = std::make_unique<SimPort>(1, std::move(config));
    ASSERT_TRUE(ComOpen(1, Mode)) << ComErrorText(ComLastError(1));
    view.selectedPort = 0;
  }

  KelvarnSim& sim() { return device->sim(); }

  std::string Status() const { return view.Text(Field::Edit3); }

  // Program with the given file contents in the file field.
  ProgramOutcome Program(const std::string& bytes) {
    view.SetText(Field::Edit2, files.File("firmware.bin", bytes));
    return ops.Button3Click();
  }

  RecordingView view;
  DeviceOps ops{view};
  std::unique_ptr<SimPort> device;
  TempDir files;
};

// The device runs on a thread of its own and may still be taking in the last bytes when the
// loader is done: give it a moment, generously bounded.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::size_t CountByte(const std::string& bytes, char value) {
  std::size_t count = 0;
  for (const char c : bytes) count += (c == value) ? 1 : 0;
  return count;
}
