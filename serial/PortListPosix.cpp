// The port list on Linux, from sysfs: every entry of class/tty with a device behind it, the
// USB attributes of the adapter above that device, and the stable names udev gives it.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/PortList.h"
#include "serial/SysfsText.h"

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute; empty when absent.
std::string Attribute(const fs::path& dir, const char* name) { return FirstLineOf(dir / name); }

fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? fs::path() : resolved;
}

// True while `dir` lies inside `top` (both canonical): the walks up stop at the tree's root.
bool Inside(const fs::path& dir, const fs::path& top) {
  // A tree without a devices folder has no top: every walk up would go on at "/" for ever.
  if (top.empty()) return false;
  const auto [end, ignored] = std::mismatch(top.begin(), top.end(), dir.begin(), dir.end());
  return end == top.end() && dir != top;
}

// The driver that names the device: the serial core puts its own "port" and "ctrl" devices
// between a UART and its bus, and their drivers say nothing to a user.
std::string DriverName(fs::path dir, const fs::path& devices) {
  for (; Inside(dir, devices); dir = dir.parent_path()) {
    const fs::path driver = Canonical(dir / "driver");
    if (driver.empty()) continue;
    if (driver.parent_path().parent_path().filename() == "serial-base") continue;
    return driver.filename().string();
  }
  return {};
}

// The USB device above the tty's device, with the interface it came through.
std::optional<UsbIdentity> UsbAbove(fs::path dir, const fs::path& devices) {
  std::string interfaceNumber;
  for (; Inside(dir, devices); dir = dir.parent_path()) {
    if (interfaceNumber.empty() && PathExists(dir / "bInterfaceNumber")) {
      interfaceNumber = Attribute(dir, "bInterfaceNumber");
    }
    if (PathExists(dir / "idVendor") && PathExists(dir / "idProduct")) {
      UsbIdentity usb;
      usb.vendorId = Attribute(dir, "idVendor");
      usb.productId = Attribute(dir, "idProduct");
      usb.manufacturer = Attribute(dir, "manufacturer");
      usb.product = Attribute(dir, "product");
      usb.serialNumber = Attribute(dir, "serial");
      usb.interfaceNumber = interfaceNumber;
      return usb;
    }
  }
  return std::nullopt;
}

// A udev link in /dev/serial/by-id that leads to the device; empty when there is none.
std::string StableName(const fs::path& devRoot, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  const fs::path byId = devRoot / "serial" / "by-id";
  for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (!linkError && target.filename() == name) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

// A legacy port: the kernel makes ttyS entries for every slot it might have, UART or not.
bool IsLegacyName(const std::string& name) { return name.rfind("ttyS", 0) == 0; }

// The port type as the serial core reports it; 0 (PORT_UNKNOWN) when no UART answered.
// The entry's `type` attribute says the same without opening the device, which would
// raise the modem lines of whatever is attached.
bool UartBehind(const PortInfo& port, const std::string& sysEntry) {
  const std::string type = Attribute(sysEntry, "type");
  if (!type.empty()) return type != "0";
  int fd;
  do {
    fd = ::open(port.device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  serial_struct info{};
  const bool answered = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
  ::close(fd);
  return answered && info.type != PORT_UNKNOWN;
}

bool SameDevice(const std::string& named, const PortInfo& port) {
  if (named.empty()) return false;
  if (named == port.device || named == port.stableName) return true;
  const fs::path a = Canonical(named);
  return !a.empty() && a == Canonical(port.device);
}

}  // namespace

std::vector<PortInfo> ListPorts(const PortTree& tree) {
  std::vector<PortInfo> ports;
  const fs::path devices = Canonical(fs::path(tree.sysRoot) / "devices");
  std::error_code ec;
  const fs::path classDir = fs::path(tree.sysRoot) / "class" / "tty";
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path device = Canonical(entry / "device");
    if (device.empty()) continue;  // virtual consoles, ptmx and the like
    PortInfo port;
    const std::string name = entry.filename().string();
    port.device = (fs::path(tree.devRoot) / name).string();
    port.driver = DriverName(device, devices);
    port.usb = UsbAbove(device, devices);
    port.stableName = StableName(tree.devRoot, name);
    if (IsLegacyName(name) && !port.usb) {
      const bool uart =
          tree.hasUart ? tree.hasUart(port, entry.string()) : UartBehind(port, entry.string());
      if (!uart) continue;
    }
    for (ComPort n = 1; n <= ComPortCount && port.comEntry == 0; ++n) {
      if (SameDevice(tree.comDevice ? tree.comDevice(n) : ComDeviceName(n), port)) {
        port.comEntry = n;
      }
    }
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.device < b.device; });
  return ports;
}
