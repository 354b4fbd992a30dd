// list-ports on a real sysfs: the FTDI adapter and the four gadgets with what each says of
// itself (the driver as sysfs names it: ch341's is "ch341-uart"), the two UARTs (the
// console's and the test's), and none of the empty ttyS slots the 8250 driver registers
// whatever the hardware, nor the gadgets' own ttyGS0. The guest has no udev, so no stable
// by-id name.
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
  const std::string adapter =
      std::string("{\"device\": \"/dev/ttyUSB0\", ") +
      "\"description\": \"ftdi_sio, USB 0403:6001, QEMU QEMU USB SERIAL, serial " +
      GuestMachine::AdapterSerial + ", interface 00\", \"driver\": \"ftdi_sio\", " +
      "\"usb\": {\"vid\": \"0403\", \"pid\": \"6001\", \"manufacturer\": \"QEMU\", " +
      "\"product\": \"QEMU USB SERIAL\", \"serial_number\": \"" + GuestMachine::AdapterSerial +
      "\", \"interface\": \"00\"}, \"hardware_id\": null, \"stable_name\": null, " +
      "\"com_entry\": null}";
  EXPECT_NE(json.out.find(adapter), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"device\": \"/dev/ttyS1\", \"description\": \"serial\""),
            std::string::npos)
      << json.out;
  const std::string acm =
      "{\"device\": \"/dev/ttyACM0\", \"description\": \"cdc_acm, USB 1d6b:0104, Kelvarn CDC ACM "
      "board, serial KV32ACM0, interface 00\", \"driver\": \"cdc_acm\", \"usb\": {\"vid\": "
      "\"1d6b\", \"pid\": \"0104\", \"manufacturer\": \"Kelvarn\", \"product\": \"CDC ACM "
      "board\", \"serial_number\": \"KV32ACM0\", \"interface\": \"00\"}";
  EXPECT_NE(json.out.find(acm), std::string::npos) << json.out;
  for (const char* phantom : {"ttyS2", "ttyS3", "ttyGS0"}) {
    EXPECT_EQ(json.out.find(phantom), std::string::npos) << json.out;
  }
}

}  // namespace
