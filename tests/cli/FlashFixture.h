// kelvarn-flash against kelvarn-sim: the device on a pseudo-terminal in this process, the
// command line in a child process that opens the slave side by its path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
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

// program asks the device who it is before the boot loader: the line it prints for the
// answers, and what went to the device for them.
inline constexpr const char* DeviceLine = "Device: KELVARN KFL-200, version 1.02\n";
inline constexpr const char* IdentityOnTheWire = "ID\rIV\r";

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

// A programming run's stderr without the line it ends with, which says how many bytes went
// out in blocks (the file filled to whole blocks); a failure when that line is missing.
inline std::string CutSummary(const std::string& err, std::size_t fileBytes) {
  const std::string bytes = std::to_string(FilledImage(std::string(fileBytes, '\0')).size());
  const std::regex summary("(^|\n)Sent " + bytes +
                           " bytes in [0-9]+\\.[0-9] s \\([0-9]+\\.[0-9] KiB/s\\)\n$");
  std::smatch found;
  if (!std::regex_search(err, found, summary)) {
    ADD_FAILURE() << "no summary of " << bytes << " bytes at the end of:\n" << err;
    return err;
  }
  return err.substr(0, static_cast<std::size_t>(found.position(0)) + found.length(1));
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
