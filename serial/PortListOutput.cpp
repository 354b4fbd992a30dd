// The port list for people (one line each) and for scripts (JSON), and the description
// both show.
#include <cstdio>

#include "serial/PortList.h"

namespace {

void AppendPart(std::string& text, const std::string& part, const char* separator = ", ") {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

// JSON strings carry device names and texts from the device; escape what JSON requires.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string PortInfo::Description() const {
  std::string text = driver;
  if (usb) {
    std::string ids = "USB";
    if (!usb->vendorId.empty() || !usb->productId.empty()) {
      ids += " " + usb->vendorId + ":" + usb->productId;
    }
    AppendPart(text, ids);
    std::string names = usb->manufacturer;
    AppendPart(names, usb->product, " ");
    AppendPart(text, names);
    if (!usb->serialNumber.empty()) AppendPart(text, "serial " + usb->serialNumber);
    if (!usb->interfaceNumber.empty()) AppendPart(text, "interface " + usb->interfaceNumber);
  }
  if (!hardwareId.empty()) AppendPart(text, hardwareId);
  return text;
}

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
    if (const std::string description = port.Description(); !description.empty()) {
      out << "  " << description;
    }
    if (!port.stableName.empty()) out << "  " << port.stableName;
    out << "\n";
  }
}

void WritePortJson(const std::vector<PortInfo>& ports, std::ostream& out) {
  out << "[";
  const char* separator = "\n";
  for (const PortInfo& port : ports) {
    out << separator << "  {\"device\": " << JsonString(port.device)
        << ", \"description\": " << JsonString(port.Description())
        << ", \"driver\": " << JsonOrNull(port.driver);
    if (port.usb) {
      const UsbIdentity& usb = *port.usb;
      out << ", \"usb\": {\"vid\": " << JsonOrNull(usb.vendorId)
          << ", \"pid\": " << JsonOrNull(usb.productId)
          << ", \"manufacturer\": " << JsonOrNull(usb.manufacturer)
          << ", \"product\": " << JsonOrNull(usb.product)
          << ", \"serial_number\": " << JsonOrNull(usb.serialNumber)
          << ", \"interface\": " << JsonOrNull(usb.interfaceNumber) << "}";
    } else {
      out << ", \"usb\": null";
    }
    out << ", \"hardware_id\": " << JsonOrNull(port.hardwareId)
        << ", \"stable_name\": " << JsonOrNull(port.stableName) << ", \"com_entry\": ";
    if (port.comEntry != 0) {
      out << "\"COM" << static_cast<int>(port.comEntry) << "\"";
    } else {
      out << "null";
    }
    out << "}";
    separator = ",\n";
  }
  out << (ports.empty() ? "]\n" : "\n]\n");
}
