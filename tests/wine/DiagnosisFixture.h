// The Windows diagnosis under Wine: the FTDI driver's keys written into the prefix's
// registry as the driver writes them (and taken out again), kelvarn-port-look.exe's account
// of one port read back, and COM names past the eight pinned ones linked to devices.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/KelvarnSim.h"
#include "testkit/Probe.h"
#include "tests/cli/FlashBackends.h"

inline constexpr const char* FtdiTree = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
inline constexpr const char* FtdiDevice = "VID_0403+PID_6001+A1B2C3D4A";

// One finding, by the names kelvarn-port-look gives its lines.
using Finding = std::map<std::string, std::string>;

struct Look {
  std::string opens;
  std::string error;
  std::vector<Finding> findings;
  std::string raw;
};

inline std::string LookPath() {
  const std::string exe = WindowsBuildDir() + "/tests/wine/kelvarn-port-look.exe";
  if (!std::filesystem::exists(exe)) throw std::runtime_error("no " + exe + ": build it first");
  return exe;
}

// "name value" lines; a "cause" line starts the next finding.
inline Look Parse(const std::string& out) {
  Look look;
  look.raw = out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (name == "opens") {
      look.opens = value;
    } else if (name == "error") {
      look.error = value;
    } else if (name == "cause") {
      look.findings.push_back({{name, value}});
    } else if (!look.findings.empty()) {
      look.findings.back()[name] = value;
    } else {
      ADD_FAILURE() << "a line before any finding: " << line;
    }
  }
  return look;
}

// The FTDI driver's keys of one adapter, in place for the test's life.
class FtdiKeys {
 public:
  struct Values {
    std::string portName = "COM3";
    std::string latency = "16";  // empty: no LatencyTimer value
    std::string friendlyName;    // empty: none
    std::string latencyType = "REG_DWORD";
  };

  explicit FtdiKeys(const Values& values) {
    Remove();
    const std::string instance = std::string(FtdiTree) + "\\" + FtdiDevice + "\\0000";
    const std::string parameters = instance + "\\Device Parameters";
    Add({parameters, "/v", "PortName", "/t", "REG_SZ", "/d", values.portName});
    if (!values.latency.empty()) {
      Add({parameters, "/v", "LatencyTimer", "/t", values.latencyType, "/d", values.latency});
    }
    if (!values.friendlyName.empty()) {
      Add({instance, "/v", "FriendlyName", "/t", "REG_SZ", "/d", values.friendlyName});
    }
  }
  ~FtdiKeys() { Remove(); }
  FtdiKeys(const FtdiKeys&) = delete;
  FtdiKeys& operator=(const FtdiKeys&) = delete;

 private:
  static void Add(std::vector<std::string> args) {
    args.insert(args.begin(), {"reg", "add"});
    args.push_back("/f");
    if (RunWineProgram(args, std::chrono::seconds(120)) != 0) {
      throw std::runtime_error("wine reg add " + args[2] + " failed");
    }
  }
  // Absent already is as good: its status is not looked at.
  static void Remove() {
    RunWineProgram({"reg", "delete", FtdiTree, "/f"}, std::chrono::seconds(120));
  }
};

inline FtdiKeys::Values Keys(const std::string& portName, const std::string& latency,
                             const std::string& friendlyName = "",
                             const std::string& latencyType = "REG_DWORD") {
  return FtdiKeys::Values{portName, latency, friendlyName, latencyType};
}

class DiagnosisUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowsBuildMissing().empty()) GTEST_SKIP() << WindowsBuildMissing();
    // Its start clears whatever an earlier test left behind the pinned ports.
    runner = std::make_unique<FlashRunner>(FlashBackend::Wine);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const std::string& link : extraLinks) {
      std::filesystem::remove(std::filesystem::path(WinePrefixPath()) / "dosdevices" / link,
                              ignored);
    }
  }

  // `asIf` "busy": the port's open taken to have failed as a held port's does.
  Look LookAt(const std::string& port, const std::string& asIf = "") {
    std::vector<std::string> args = {port};
    if (!asIf.empty()) args.push_back(asIf);
    FlashProcess look(args, runner->Environment({}), ErrorOutput::Pipe,
                      {WineLoaderPath(), LookPath()});
    const FlashResult result = WithUnixLineEnds(look.Wait(std::chrono::seconds(120)));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return Parse(result.out);
  }

  // A device of its own behind a COM name past the eight pinned ones.
  void AttachAbove(const std::string& dosName, const KelvarnSim& sim) {
    PointWineDevice(dosName, sim.SlavePath());
    extraLinks.push_back(dosName);
  }

  std::unique_ptr<FlashRunner> runner;
  std::vector<std::string> extraLinks;
};
