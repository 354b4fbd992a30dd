// The port list over small sysfs trees built as the kernel lays them out (class links into
// devices/, `device` and `driver` links upward), and over this machine's own /sys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/PortDescription.h"
#include "serial/PortList.h"

namespace fs = std::filesystem;

namespace {

// One node of a fixture tree: a directory with attributes, or a symlink.
struct Node {
  std::string path;    // inside the tree
  std::string target;  // a link's relative target; empty for a directory
  std::vector<std::pair<std::string, std::string>> attributes;
};

const std::string Ftdi = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string Acm = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
const std::string Pnp = "devices/pnp0/00:04";
const std::string ByIdFtdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

const std::vector<Node> SysNodes = {
    {"bus/usb-serial/drivers/ftdi_sio", "", {}},
    {"bus/usb/drivers/cdc_acm", "", {}},
    {"bus/platform/drivers/serial8250", "", {}},
    {"bus/pnp/drivers/serial", "", {}},
    {"bus/serial-base/drivers/port", "", {}},
    {"bus/serial-base/drivers/ctrl", "", {}},
    // An FTDI adapter: usb-serial port device under the interface.
    {Ftdi,
     "",
     {{"idVendor", "0403"},
      {"idProduct", "6001"},
      {"manufacturer", "FTDI"},
      {"product", "FT232R USB UART"},
      {"serial", "A50285BI"}}},
    {Ftdi + "/1-2:1.0", "", {{"bInterfaceNumber", "00"}}},
    {Ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0", "", {{"dev", "188:0"}}},
    {Ftdi + "/1-2:1.0/ttyUSB0/driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio", {}},
    {Ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0/device", "../../../ttyUSB0", {}},
    {"class/tty/ttyUSB0", "../../" + Ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0", {}},
    // A CDC-ACM board: the tty hangs off the interface, which the driver binds.
    {Acm,
     "",
     {{"idVendor", "2e8a"},
      {"idProduct", "000a"},
      {"manufacturer", "Raspberry Pi"},
      {"product", "Pico"},
      {"serial", "E6605838"}}},
    {Acm + "/1-3:1.0", "", {{"bInterfaceNumber", "00"}}},
    {Acm + "/1-3:1.0/driver", "../../../../../../bus/usb/drivers/cdc_acm", {}},
    {Acm + "/1-3:1.0/tty/ttyACM0", "", {}},
    {Acm + "/1-3:1.0/tty/ttyACM0/device", "../../../1-3:1.0", {}},
    {"class/tty/ttyACM0", "../../" + Acm + "/1-3:1.0/tty/ttyACM0", {}},
    // A phantom legacy port: a slot with no UART (type 0).
    {"devices/platform/serial8250/driver", "../../../bus/platform/drivers/serial8250", {}},
    {"devices/platform/serial8250/tty/ttyS1", "", {{"type", "0"}}},
    {"devices/platform/serial8250/tty/ttyS1/device", "../../../serial8250", {}},
    {"class/tty/ttyS1", "../../devices/platform/serial8250/tty/ttyS1", {}},
    // A real 16550A (type 4) on PNP, behind the serial core's own port and ctrl devices.
    {Pnp + "/driver", "../../../bus/pnp/drivers/serial", {}},
    {Pnp + "/00:04:0/driver", "../../../../bus/serial-base/drivers/ctrl", {}},
    {Pnp + "/00:04:0/00:04:0.0/driver", "../../../../../bus/serial-base/drivers/port", {}},
    {Pnp + "/00:04:0/00:04:0.0/tty/ttyS0", "", {{"type", "4"}}},
    {Pnp + "/00:04:0/00:04:0.0/tty/ttyS0/device", "../../../00:04:0.0", {}},
    {"class/tty/ttyS0", "../../" + Pnp + "/00:04:0/00:04:0.0/tty/ttyS0", {}},
    // A virtual console: no device, never a port.
    {"devices/virtual/tty/tty0", "", {}},
    {"class/tty/tty0", "../../devices/virtual/tty/tty0", {}},
};

const std::vector<Node> DevNodes = {
    {"ttyUSB0", "", {}},
    {"serial/by-id/" + ByIdFtdi, "../../ttyUSB0", {}},
};

void Build(const fs::path& root, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    const fs::path path = root / node.path;
    fs::create_directories(path.parent_path());
    if (!node.target.empty()) {
      fs::create_directory_symlink(node.target, path);
      continue;
    }
    fs::create_directories(path);
    for (const auto& [name, value] : node.attributes) std::ofstream(path / name) << value << "\n";
  }
}

class PortListTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelvarn-ports-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    Build(root / "sys", SysNodes);
    Build(root / "dev", DevNodes);
    tree.sysRoot = (root / "sys").string();
    tree.devRoot = (root / "dev").string();
    tree.comDevice = [this](ComPort n) -> std::string {
      if (n == 1) return Dev("ttyS0");
      if (n == 7) return Dev("serial/by-id/" + ByIdFtdi);
      return Dev("ttyS" + std::to_string(n - 1));
    };
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string Dev(const std::string& name) const { return (root / "dev" / name).string(); }

  fs::path root;
  PortTree tree;
};

struct Expected {
  std::string name;
  std::string driver;
  std::string description;
  std::string stableName;  // inside dev/, empty for none
  int comEntry;
};

TEST_F(PortListTree, ListsAdaptersBoardsAndRealUartsOnly) {
  const std::vector<Expected> expected = {
      {"ttyACM0", "cdc_acm",
       "cdc_acm, USB 2e8a:000a, Raspberry Pi Pico, serial E6605838, interface 00", "", 0},
      {"ttyS0", "serial", "serial", "", 1},
      {"ttyUSB0", "ftdi_sio",
       "ftdi_sio, USB 0403:6001, FTDI FT232R USB UART, serial A50285BI, interface 00",
       "serial/by-id/" + ByIdFtdi, 7},
  };
  const std::vector<PortInfo> ports = ListPorts(tree);
  ASSERT_EQ(ports.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(ports[i].device, Dev(expected[i].name));
    EXPECT_EQ(ports[i].driver, expected[i].driver);
    EXPECT_EQ(PortDescription(ports[i]), expected[i].description);
    EXPECT_EQ(ports[i].stableName,
              expected[i].stableName.empty() ? "" : Dev(expected[i].stableName));
    EXPECT_EQ(ports[i].comEntry, expected[i].comEntry);
  }
}

// Only legacy entries are put to the UART question; the answer decides alone.
TEST_F(PortListTree, AsksTheUartProbeForLegacyPortsOnly) {
  std::vector<std::string> asked;
  tree.hasUart = [&asked](const PortInfo& port, const std::string&) {
    asked.push_back(fs::path(port.device).filename().string());
    return port.device.find("ttyS1") != std::string::npos;
  };
  std::vector<std::string> listed;
  for (const PortInfo& port : ListPorts(tree)) {
    listed.push_back(fs::path(port.device).filename().string());
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"ttyS0", "ttyS1"}));
  EXPECT_EQ(listed, (std::vector<std::string>{"ttyACM0", "ttyS1", "ttyUSB0"}));
}

TEST(PortList, MissingTreeListsNothing) {
  PortTree tree;
  tree.sysRoot = "/nonexistent/sys";
  tree.devRoot = "/nonexistent/dev";
  EXPECT_TRUE(ListPorts(tree).empty());
}

// This machine has one 16550A (ttyS0) among dozens of tty entries.
TEST(PortList, ThisMachinesSysfs) {
  std::ifstream type("/sys/class/tty/ttyS0/type");
  std::string value;
  if (!(type >> value) || value == "0") GTEST_SKIP() << "no UART behind ttyS0 here";
  const std::vector<PortInfo> ports = ListPorts();
  bool ttyS0 = false;
  for (const PortInfo& port : ports) {
    EXPECT_EQ(port.device.find("/dev/tty"), 0U) << port.device;
    const std::string rest = port.device.substr(std::string("/dev/tty").size());
    EXPECT_FALSE(!rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos)
        << "a virtual console listed: " << port.device;
    if (port.device == "/dev/ttyS0") {
      ttyS0 = true;
      EXPECT_FALSE(port.driver.empty());
      EXPECT_FALSE(port.usb.has_value());
    }
  }
  EXPECT_TRUE(ttyS0);
}

}  // namespace
