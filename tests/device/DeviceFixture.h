// The device operations on a port object of the test's own, with kelvarn-sim as the device
// and a recorder of what the operations tell their front end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "device/Operations.h"
#include "device/ProgramSequence.h"
#include "sim/KelvarnSim.h"
#include "testkit/RecordingEvents.h"
#include "tests/support/FirmwareImage.h"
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
  void TearDown() override {
    port.Close();
    ::unsetenv("KELVARN_BOOT_CODE");
  }

  // Attaches the device to the port and opens it as the window would.
  void Attach(SimConfig config = QuickDevice()) {
    device = std::make_unique<KelvarnSim>(std::move(config));
    port.SetDevice(device->SlavePath());
    ASSERT_TRUE(port.Open(Mode)) << ComErrorText(port.LastError());
  }

  KelvarnSim& sim() { return *device; }

  // The status line's text at the end of the last Program.
  std::string Status() const { return result.statusText; }

  // Program with the file at `path`.
  const ProgramResult& ProgramPath(const std::string& path) {
    request.path = path;
    result = ::Program(port, request, events);
    return result;
  }
  // Program with the given file contents.
  const ProgramResult& Program(const std::string& bytes) {
    return ProgramPath(files.File("firmware.bin", bytes));
  }

  std::unique_ptr<KelvarnSim> device;  // outlives the port's use of it
  SerialPort port{""};
  RecordingEvents events;
  ProgramRequest request;
  ProgramResult result;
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
