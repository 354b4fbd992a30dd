// list-ports on both builds: this machine's serial devices natively, the prefix's COM ports
// (what Wine provides in the registry) under Wine.
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"

namespace {

// The object of `device` in list-ports' JSON array; null when the array has none, or when
// the output is not a JSON array (a failure of its own).
nlohmann::json PortNamed(const std::string& out, const std::string& device) {
  const nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
  if (!list.is_array()) {
    ADD_FAILURE() << "not a JSON array: " << out;
    return nullptr;
  }
  for (const nlohmann::json& port : list) {
    if (port.is_object() && port.value("device", "") == device) return port;
  }
  return nullptr;
}

// No port is needed to list them, and the list goes to stdout alone.
TEST(ListPorts, NativeListsThisMachinesUart) {
  std::ifstream type("/sys/class/tty/ttyS0/type");
  std::string value;
  if (!(type >> value) || value == "0") GTEST_SKIP() << "no UART behind ttyS0 here";
  const FlashResult lines = RunFlashProcess({"list-ports"}, FlashEnvironment());
  EXPECT_EQ(lines.exitStatus, 0) << lines.err;
  EXPECT_EQ(lines.err, "");
  EXPECT_TRUE(std::regex_search(lines.out, std::regex("(^|\n)/dev/ttyS0 \\(COM1\\)  [^\n]+\n")))
      << lines.out;
  EXPECT_EQ(lines.out.find("/dev/tty0"), std::string::npos) << lines.out;

  const FlashResult json = RunFlashProcess({"list-ports", "--json"}, FlashEnvironment());
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json ttyS0 = PortNamed(json.out, "/dev/ttyS0");
  ASSERT_TRUE(ttyS0.is_object()) << json.out;
  EXPECT_EQ(ttyS0.at("com_entry"), "COM1") << json.out;
}

// A COM entry moved elsewhere no longer claims ttyS0.
TEST(ListPorts, NativeComEntryFollowsTheEnvironment) {
  std::ifstream type("/sys/class/tty/ttyS0/type");
  std::string value;
  if (!(type >> value) || value == "0") GTEST_SKIP() << "no UART behind ttyS0 here";
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_COM1"] = std::string("/dev/ttyUSB9");
  environment["KELVARN_COM5"] = std::string("/dev/ttyS0");
  const FlashResult lines = RunFlashProcess({"list-ports"}, environment);
  EXPECT_NE(lines.out.find("/dev/ttyS0 (COM5)"), std::string::npos) << lines.out;
}

TEST(ListPortsUnderWine, ListsThePrefixsComPorts) {
  const FlashRunner runner(FlashBackend::Wine);
  KelvarnSim sim(QuickDevice());
  runner.AttachPort(2, sim.SlavePath());

  const FlashResult lines = WithUnixLineEnds(runner.Run({"list-ports"}, FlashEnvironment()));
  EXPECT_EQ(lines.exitStatus, 0) << lines.err;
  // Wine names each port's kernel device in its SERIALCOMM key.
  for (const char* line : {"COM1  \\Device\\Serial0\n", "COM2  \\Device\\Serial1\n"}) {
    EXPECT_NE(lines.out.find(line), std::string::npos) << lines.out;
  }
  EXPECT_LT(lines.out.find("COM2 "), lines.out.find("COM8 ")) << lines.out;

  const FlashResult json =
      WithUnixLineEnds(runner.Run({"list-ports", "--json"}, FlashEnvironment()));
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json com2 = PortNamed(json.out, "COM2");
  ASSERT_TRUE(com2.is_object()) << json.out;
  EXPECT_EQ(com2.at("description"), "\\Device\\Serial1") << json.out;
  EXPECT_EQ(com2.at("com_entry"), "COM2") << json.out;
}

}  // namespace
