// list-ports on a real sysfs: the FTDI adapter and the four gadgets with what each says of
// itself (the driver as sysfs names it: ch341's is "ch341-uart"), the two UARTs (the
// console's and the test's), and none of the empty ttyS slots the 8250 driver registers
// whatever the hardware, nor the gadgets' own ttyGS0. The guest has no udev, so no stable
// by-id name.
#include <map>
#include <nlohmann/json.hpp>

#include "tests/vm/VmFixture.h"

namespace {

TEST_F(VmTest, ListPortsShowsTheAdapterAndTheRealUartsOnly) {
  // The phantoms are there to be left out.
  const GuestAnswer slots = Run("ls -d /sys/class/tty/ttyS2 /sys/class/tty/ttyS3");
  ASSERT_EQ(slots.status, 0) << slots.err;

  const GuestAnswer lines = Run("kelvarn-flash list-ports");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out,
            std::string("/dev/ttyACM0  cdc_acm, USB 1d6b:0104, Kelvarn CDC ACM board, serial "
                        "KV32ACM0, interface 00\n"
                        "/dev/ttyS0 (COM1)  serial\n"
                        "/dev/ttyS1 (COM2)  serial\n"
                        "/dev/ttyUSB0  ftdi_sio, USB 0403:6001, QEMU QEMU USB SERIAL, serial ") +
                GuestMachine::AdapterSerial +
                ", interface 00\n"
                "/dev/ttyUSB1  ch341-uart, USB 1a86:7523, QinHeng USB Serial, serial KV32C341, "
                "interface 00\n"
                "/dev/ttyUSB2  cp210x, USB 10c4:ea60, Silicon Labs CP2102 USB to UART Bridge "
                "Controller, serial KV32C210, interface 00\n"
                "/dev/ttyUSB3  pl2303, USB 067b:2303, Prolific Technology Inc. USB-Serial "
                "Controller, serial KV32P230, interface 00\n");

  const GuestAnswer json = Run("kelvarn-flash list-ports --json");
  EXPECT_EQ(json.status, 0) << json.err;
  const nlohmann::ordered_json list = nlohmann::ordered_json::parse(json.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << json.out;
  std::map<std::string, nlohmann::ordered_json> ports;
  for (const nlohmann::ordered_json& port : list) ports[port.value("device", "")] = port;
  for (const char* device : {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyACM0"}) {
    ASSERT_TRUE(ports[device].is_object()) << device << " missing in: " << json.out;
  }
  // Every field in its place, in its order.
  const nlohmann::ordered_json adapter = {
      {"device", "/dev/ttyUSB0"},
      {"description", std::string("ftdi_sio, USB 0403:6001, QEMU QEMU USB SERIAL, serial ") +
                          GuestMachine::AdapterSerial + ", interface 00"},
      {"driver", "ftdi_sio"},
      {"usb",
       {{"vid", "0403"},
        {"pid", "6001"},
        {"manufacturer", "QEMU"},
        {"product", "QEMU USB SERIAL"},
        {"serial_number", GuestMachine::AdapterSerial},
        {"interface", "00"}}},
      {"hardware_id", nullptr},
      {"stable_name", nullptr},
      {"com_entry", nullptr}};
  EXPECT_EQ(ports["/dev/ttyUSB0"], adapter) << json.out;
  EXPECT_EQ(ports["/dev/ttyS1"].value("description", ""), "serial") << json.out;
  const nlohmann::ordered_json acmUsb = {{"vid", "1d6b"},
                                         {"pid", "0104"},
                                         {"manufacturer", "Kelvarn"},
                                         {"product", "CDC ACM board"},
                                         {"serial_number", "KV32ACM0"},
                                         {"interface", "00"}};
  const nlohmann::ordered_json& acm = ports["/dev/ttyACM0"];
  EXPECT_EQ(acm.value("description", ""),
            "cdc_acm, USB 1d6b:0104, Kelvarn CDC ACM board, serial KV32ACM0, interface 00")
      << json.out;
  EXPECT_EQ(acm.value("driver", ""), "cdc_acm") << json.out;
  EXPECT_EQ(acm.value("usb", nlohmann::ordered_json()), acmUsb) << json.out;
  for (const char* phantom : {"ttyS2", "ttyS3", "ttyGS0"}) {
    EXPECT_EQ(json.out.find(phantom), std::string::npos) << json.out;
  }
}

}  // namespace
