// kelvarn-flash against kelvarn-sim: the device on a pseudo-terminal in this process, the
// command line in a child process that opens the slave side by its path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/KelvarnSim.h"
#include "tests/cli/FlashProcess.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/TempFiles.h"

inline constexpr const char* TestBootCode = "123456";

// A device that answers at once, so tests spend no time in waits they do not look at.
inline SimConfig QuickDevice() {
  SimConfig config;
  config.bootCode = TestBootCode;
  config.delays.clear();
  return config;
}

// The environment of a run: the access code set, no COM port redirected by the caller's
// own environment.
inline EnvironmentChanges FlashEnvironment() {
  EnvironmentChanges changes = {{"KELVARN_BOOT_CODE", std::string(TestBootCode)}};
  for (int n = 1; n <= 8; ++n) changes["KELVARN_COM" + std::to_string(n)] = std::nullopt;
  return changes;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

inline std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = LinesOf(text);
  return lines.empty() ? std::string() : lines.back();
}

// "Progress: 10%" ... up to the given percentage, one line per tenth.
inline std::string TenthLines(int upToPercent) {
  std::string lines;
  for (int percent = 10; percent <= upToPercent; percent += 10) {
    lines += "Progress: " + std::to_string(percent) + "%\n";
  }
  return lines;
}

class FlashTest : public ::testing::Test {
 protected:
  void Attach(SimConfig config = QuickDevice()) {
    device = std::make_unique<KelvarnSim>(std::move(config));
  }
  KelvarnSim& sim() { return *device; }
  const std::string& Port() const { return device->SlavePath(); }

  // kelvarn-flash --port <the sim> args...
  FlashResult Flash(std::vector<std::string> args,
                    EnvironmentChanges environment = FlashEnvironment(),
                    ErrorOutput errorOutput = ErrorOutput::Pipe) {
    args.insert(args.begin(), {"--port", Port()});
    return RunFlashProcess(args, environment, errorOutput);
  }

  std::unique_ptr<KelvarnSim> device;
  TempDir files;
};
