// PortList: the serial devices present on this machine, for a user who must find the one
// a board is on. Read from the OS's device tree (sysfs on Linux, SetupAPI or the registry's
// SERIALCOMM on Windows; PortListPosix.cpp, PortListWin32.cpp); nothing is opened for I/O.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/SerialCom.h"

// What a USB adapter says of itself; every text may be empty.
struct UsbIdentity {
  std::string vendorId;  // four hex digits, as the device reports them
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
  std::string interfaceNumber;  // two hex digits on Linux ("00"); empty when unknown
};

struct PortInfo {
  std::string device;  // what to open: /dev/ttyUSB0, COM3
  std::string driver;  // ftdi_sio, cdc_acm, serial; Windows: the friendly name
  std::optional<UsbIdentity> usb;
  std::string stableName;  // a name that survives replugging: /dev/serial/by-id/...
  std::string hardwareId;  // Windows: USB\VID_0403&PID_6001...; empty elsewhere
  ComPort comEntry = 0;    // the window's COM entry that stands for it, 0 for none
};

// Where the Linux reader looks, so tests can hand it a small tree of their own.
struct PortTree {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
  // Whether a real UART is behind a legacy ttyS entry (the kernel makes dozens whatever
  // the hardware). Empty: ask the device (TIOCGSERIAL), else the entry's `type` attribute.
  std::function<bool(const PortInfo& port, const std::string& sysEntry)> hasUart;
  // The device COM entry n stands for; empty: ComDeviceName.
  std::function<std::string(ComPort)> comDevice;
};

// Every serial device present, sorted by device name. Never throws; an unreadable tree
// gives an empty list.
std::vector<PortInfo> ListPorts(const PortTree& tree = PortTree());
