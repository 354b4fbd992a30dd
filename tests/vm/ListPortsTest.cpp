// list-ports on a real sysfs: the FTDI adapter with what it says of itself, the two UARTs
// (the console's and the test's), and none of the empty ttyS slots the 8250 driver
// registers whatever the hardware. The guest has no udev, so no stable by-id name.
#include "tests/vm/VmFixture.h"

namespace {

TEST_F(VmTest, ListPortsShowsTheAdapterAndTheRealUartsOnly) {
  // The phantoms are there to be left out.
  const GuestAnswer slots = Run("ls -d /sys/class/tty/ttyS2 /sys/class/tty/ttyS3");
  ASSERT_EQ(slots.status, 0) << slots.err;

  const GuestAnswer lines = Run("kelvarn-flash list-ports");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, std::string("/dev/ttyS0 (COM1)  serial\n"
                                   "/dev/ttyS1 (COM2)  serial\n"
                                   "/dev/ttyUSB0  ftdi_sio, USB 0403:6001, QEMU QEMU USB SERIAL, "
                                   "serial ") +
                           GuestMachine::AdapterSerial + ", interface 00\n");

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
  for (const char* phantom : {"ttyS2", "ttyS3"}) {
    EXPECT_EQ(json.out.find(phantom), std::string::npos) << json.out;
  }
}

}  // namespace
