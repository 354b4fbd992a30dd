// The serial module driven through kelvarn-probe, natively and as the Windows build under
// Wine, with kelvarn-sim on the other side of COM1: each test runs on both, so the POSIX and
// the kernel32 layers answer to the same cases.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "sim/KelvarnSim.h"
#include "tests/probe/ProbeCommands.h"
#include "tests/support/WineSkip.h"

using namespace std::chrono_literals;

inline constexpr const char* Mode = "115200,n,8,1";
inline constexpr std::chrono::milliseconds HangLimit = 5000ms;
// The 200 ms read limit, bounded generously on both sides.
inline constexpr long AtLeastReadLimitMs = 150;
inline constexpr long AtMostReadLimitMs = 2000;

inline SimConfig QuickDevice() {
  SimConfig config;
  config.delays.clear();
  return config;
}

inline void PrintTo(ProbeBackend backend, std::ostream* out) { *out << ProbeBackendName(backend); }

inline std::string BackendName(const ::testing::TestParamInfo<ProbeBackend>& row) {
  return ProbeBackendName(row.param);
}

// A reply line as the probe gives it: "true HEX" or "false HEX".
struct ProbeReply {
  bool ended = false;
  std::string bytes;
};

class ProbeTestBase : public ::testing::Test {
 protected:
  // Starts a device and a probe whose COM1 is the device.
  void Attach(ProbeBackend backend, SimConfig config = QuickDevice()) {
    sim = std::make_unique<KelvarnSim>(std::move(config));
    probe = StartProbe(backend, {{1, sim->SlavePath()}});
  }

  static std::unique_ptr<Probe> StartProbe(ProbeBackend backend,
                                           std::map<ComPort, std::string> ports) {
    ProbeOptions options;
    options.backend = backend;
    options.ports = std::move(ports);
    return std::make_unique<Probe>(std::move(options));
  }

  void OpenCom1() { ASSERT_EQ(probe->Call(std::string("open 1 ") + Mode), "true"); }

  void Send(std::string_view text) {
    ASSERT_EQ(probe->Call("send 1 " + ProbeHexEncode(text)), "ok");
  }

  ProbeReply Reply() { return ParseReply(probe->Call("reply 1")); }

  static ProbeReply ParseReply(const std::string& line) {
    ProbeReply reply;
    const auto space = line.find(' ');
    EXPECT_NE(space, std::string::npos) << line;
    if (space == std::string::npos) return reply;
    const std::string result = line.substr(0, space);
    EXPECT_TRUE(result == "true" || result == "false") << line;
    reply.ended = result == "true";
    reply.bytes = ProbeHexDecode(line.substr(space + 1));
    return reply;
  }

  // The kind of the last error on COM1, as the probe names it.
  std::string ErrorKind(ComPort port = 1) {
    const std::string line = probe->Call("error " + std::to_string(port));
    return line.substr(0, line.find(' '));
  }

  long ElapsedMs() { return std::stol(probe->Call("elapsed")); }

  std::unique_ptr<KelvarnSim> sim;
  std::unique_ptr<Probe> probe;
};

class ProbeTest : public ProbeTestBase, public ::testing::WithParamInterface<ProbeBackend> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(GetParam()); }
};
