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
#include "tests/support/WineSkip.h"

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

// An adapter's keys under the registry's Enum tree, as its driver writes them, in place for
// the test's life: by default an FTDI adapter's, which list-ports does not see; `listed`
// puts it in the Ports class too, as the system does, where Wine's SetupAPI finds it.
class AdapterKeys {
 public:
  struct Values {
    std::string portName = "COM3";
    std::string latency = "16";  // empty: no LatencyTimer value
    std::string friendlyName;    // empty: none
    std::string latencyType = "REG_DWORD";
    bool listed = false;
    // Enum\<device>\<instance>: the bus's name of the adapter.
    std::string device = std::string("FTDIBUS\\") + FtdiDevice;
    std::string hardwareId = "FTDIBUS\\COMPORT&VID_0403&PID_6001";
  };

  explicit AdapterKeys(const Values& values)
      : device_(std::string(EnumTree) + "\\" + values.device) {
    Remove();
    const std::string instance = device_ + "\\0000";
    const std::string parameters = instance + "\\Device Parameters";
    Add({parameters, "/v", "PortName", "/t", "REG_SZ", "/d", values.portName});
    if (!values.latency.empty()) {
      Add({parameters, "/v", "LatencyTimer", "/t", values.latencyType, "/d", values.latency});
    }
    if (!values.friendlyName.empty()) {
      Add({instance, "/v", "FriendlyName", "/t", "REG_SZ", "/d", values.friendlyName});
    }
    if (values.listed) {
      Add({instance, "/v", "ClassGUID", "/t", "REG_SZ", "/d", PortsClass});
      Add({instance, "/v", "HardwareID", "/t", "REG_MULTI_SZ", "/d", values.hardwareId});
    }
  }
  ~AdapterKeys() { Remove(); }
  AdapterKeys(const AdapterKeys&) = delete;
  AdapterKeys& operator=(const AdapterKeys&) = delete;

 private:
  static constexpr const char* EnumTree = "HKLM\\SYSTEM\\CurrentControlSet\\Enum";
  // The Ports (COM & LPT) device class.
  static constexpr const char* PortsClass = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

  static void Add(std::vector<std::string> args) {
    args.insert(args.begin(), {"reg", "add"});
    args.push_back("/f");
    if (RunWineProgram(args, std::chrono::seconds(120)) != 0) {
      throw std::runtime_error("wine reg add " + args[2] + " failed");
    }
  }
  // Absent already is as good: its status is not looked at.
  void Remove() const {
    RunWineProgram({"reg", "delete", device_, "/f"}, std::chrono::seconds(120));
  }

  std::string device_;
};

inline AdapterKeys::Values Keys(const std::string& portName, const std::string& latency,
                                const std::string& friendlyName = "",
                                const std::string& latencyType = "REG_DWORD") {
  AdapterKeys::Values values;
  values.portName = portName;
  values.latency = latency;
  values.friendlyName = friendlyName;
  values.latencyType = latencyType;
  return values;
}

// The same in the Ports class, where list-ports finds it.
inline AdapterKeys::Values Listed(AdapterKeys::Values values) {
  values.listed = true;
  return values;
}

class DiagnosisUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    SkipWithoutWindowsBuild(ProbeBackend::Wine);
    if (IsSkipped() || HasFatalFailure()) return;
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
