#include "device/PortDescription.h"

namespace {

void AppendPart(std::string& text, const std::string& part, const char* separator = ", ") {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

std::string PortDescription(const PortInfo& port) {
  std::string text = port.driver;
  if (port.usb) {
    const UsbIdentity& usb = *port.usb;
    std::string ids = "USB";
    if (!usb.vendorId.empty() || !usb.productId.empty()) {
      ids += " " + usb.vendorId + ":" + usb.productId;
    }
    AppendPart(text, ids);
    std::string names = usb.manufacturer;
    AppendPart(names, usb.product, " ");
    AppendPart(text, names);
    if (!usb.serialNumber.empty()) AppendPart(text, "serial " + usb.serialNumber);
    if (!usb.interfaceNumber.empty()) AppendPart(text, "interface " + usb.interfaceNumber);
  }
  if (!port.hardwareId.empty()) AppendPart(text, port.hardwareId);
  return text;
}
