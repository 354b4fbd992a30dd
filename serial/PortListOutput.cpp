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

bool Continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// How many bytes at `at` form one well-formed UTF-8 character (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF); 0 when they do not, with `skip` the bytes that
// began one and are to be replaced as a whole.
std::size_t Utf8Length(const std::string& text, std::size_t at, std::size_t& skip) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  skip = 1;
  if (length == 0) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return 0;
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!(i == 1 ? Continuation(byte, low, high) : Continuation(byte))) return 0;
    ++skip;
  }
  return length;
}

}  // namespace

// JSON strings carry device names, texts from the device and the OS's words, none of which
// is sure to be UTF-8; a reader refuses a line that is not, so what is not becomes U+FFFD.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t skip = 0;
    const std::size_t length = Utf8Length(text, at, skip);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      at += skip;
      continue;
    }
    if (length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    const char c = text[at++];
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
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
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
