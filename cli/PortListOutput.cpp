// list-ports: the port list for people (one line each) and for scripts (a JSON array).
#include "cli/Flash.h"
#include "cli/Json.h"
#include "device/PortDescription.h"

namespace {

JsonValue UsbJson(const UsbIdentity& usb) {
  JsonValue json;
  json["vid"] = TextOrNull(usb.vendorId);
  json["pid"] = TextOrNull(usb.productId);
  json["manufacturer"] = TextOrNull(usb.manufacturer);
  json["product"] = TextOrNull(usb.product);
  json["serial_number"] = TextOrNull(usb.serialNumber);
  json["interface"] = TextOrNull(usb.interfaceNumber);
  return json;
}

JsonValue PortJson(const PortInfo& port) {
  JsonValue json;
  json["device"] = port.device;
  json["description"] = PortDescription(port);
  json["driver"] = TextOrNull(port.driver);
  json["usb"] = port.usb ? UsbJson(*port.usb) : JsonValue(nullptr);
  json["hardware_id"] = TextOrNull(port.hardwareId);
  json["stable_name"] = TextOrNull(port.stableName);
  json["com_entry"] =
      port.comEntry != 0 ? JsonValue("COM" + std::to_string(port.comEntry)) : JsonValue(nullptr);
  return json;
}

}  // namespace

void WritePortLines(const std::vector<PortInfo>& ports, std::ostream& out) {
  if (ports.empty()) {
    out << "No serial devices found.\n";
    return;
  }
  for (const PortInfo& port : ports) {
    out << port.device;
    // Windows' own COM names need no gloss.
    const std::string entry = "COM" + std::to_string(port.comEntry);
    if (port.comEntry != 0 && port.device != entry) out << " (" << entry << ")";
    if (const std::string description = PortDescription(port); !description.empty()) {
      out << "  " << description;
    }
    if (!port.stableName.empty()) out << "  " << port.stableName;
    out << "\n";
  }
}

void WritePortJson(const std::vector<PortInfo>& ports, std::ostream& out) {
  JsonValue list = JsonValue::array();
  for (const PortInfo& port : ports) list.push_back(PortJson(port));
  out << JsonText(list, 2) << "\n";
}
