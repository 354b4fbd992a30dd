// The attempt log's record: which adapter a port is on, found in the port list by the device
// that was opened, and a record that is one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/AttemptLog.h"
#include "serial/PortList.h"

namespace {

PortInfo Adapter(const std::string& device) {
  PortInfo port;
  port.device = device;
  port.driver = "ftdi_sio";
  port.usb = UsbIdentity{"0403", "6001", "FTDI", "FT232R", "A1B2C3", "00"};
  port.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
  return port;
}

AttemptFacts OpenedOn(const std::string& device) {
  AttemptFacts facts;
  facts.port = device;
  facts.device = device;
  facts.command = "ident";
  return facts;
}

TEST(AttemptRecord, AdapterOfTheOpenedDevice) {
  PortInfo uart;
  uart.device = "/dev/ttyS0";
  uart.driver = "serial";
  const std::vector<PortInfo> ports = {uart, Adapter("/dev/ttyUSB0"), Adapter("/dev/ttyUSB1")};
  const JsonValue record = AttemptRecord(OpenedOn("/dev/ttyUSB1"), ports);
  EXPECT_EQ(JsonText(record["adapter"]),
            "{\"vid\":\"0403\",\"pid\":\"6001\",\"serial\":\"A1B2C3\",\"by_id\":\"/dev/"
            "serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0\",\"device\":\"/dev/ttyUSB1\","
            "\"driver\":\"ftdi_sio\"}");
  // A UART on the board, a device the list does not know: no adapter.
  EXPECT_TRUE(AttemptRecord(OpenedOn("/dev/ttyS0"), ports)["adapter"].is_null());
  EXPECT_TRUE(AttemptRecord(OpenedOn("/dev/pts/3"), ports)["adapter"].is_null());
}

TEST(AttemptRecord, EmptyTextsOfTheAdapterAreNull) {
  PortInfo port = Adapter("/dev/ttyACM0");
  port.usb->serialNumber.clear();
  port.stableName.clear();
  const JsonValue adapter = AttemptRecord(OpenedOn("/dev/ttyACM0"), {port})["adapter"];
  EXPECT_EQ(adapter["vid"], "0403");
  EXPECT_TRUE(adapter["serial"].is_null());
  EXPECT_TRUE(adapter["by_id"].is_null());
}

// A by-id link (or a KELVARN_COMn path) to the device finds the adapter the list names by
// the device itself.
TEST(AttemptRecord, LinkToTheDeviceFindsItsAdapter) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvarn-record-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path device = folder / "ttyUSB7";
  const std::filesystem::path link = folder / "usb-FTDI-if00-port0";
  { std::ofstream(device.string()).put('x'); }
  std::filesystem::create_symlink(device, link);
  const JsonValue record = AttemptRecord(OpenedOn(link.string()), {Adapter(device.string())});
  EXPECT_EQ(record["adapter"]["device"], device.string());
  EXPECT_EQ(record["port"], link.string());
  std::filesystem::remove_all(folder);
}

TEST(AttemptRecord, TimeIsUtcToTheMillisecond) {
  const std::string time = UtcTimestamp();
  ASSERT_EQ(time.size(), 24U) << time;
  EXPECT_EQ(time[4], '-');
  EXPECT_EQ(time[10], 'T');
  EXPECT_EQ(time[19], '.');
  EXPECT_EQ(time.back(), 'Z');
}

}  // namespace
