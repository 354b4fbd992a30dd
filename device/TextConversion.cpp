// The line speaks single bytes; the window speaks UTF-8. Each byte is the Latin-1 character
// with that code, so every reply byte shows as something and nothing is lost on the way out.
#include "device/TextConversion.h"

#include "serial/SerialPort.h"

namespace {

void AppendLatin1AsUtf8(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point, or -1 for a malformed one.
// Advances i past what was consumed.
long DecodeUtf8(const std::string& text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int length = 0;
  long code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3;
    code = lead & 0x07;
  } else {
    return -1;
  }
  for (int k = 0; k < length; ++k) {
    if (i >= text.size()) return -1;
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    code = (code << 6) | (next & 0x3F);
    ++i;
  }
  return code;
}

}  // namespace

std::string ReplyToDisplay(const std::string& reply) {
  // The window's text ends at a NUL, as a C string would.
  const std::string shown = reply.substr(0, reply.find('\0'));
  std::string out;
  out.reserve(shown.size());
  for (const char c : shown) AppendLatin1AsUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string CommandFromDisplay(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size() && out.size() < ComTextLimit;) {
    const long code = DecodeUtf8(typed, i);
    out += (code >= 0 && code <= 0xFF) ? static_cast<char>(code) : '?';
  }
  return out;
}
