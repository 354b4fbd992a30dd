#include "testkit/ProbeWire.h"

#include <cstddef>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ProbeHexDecode(std::string_view hex) {
  if (hex == "-") return {};
  if (hex.empty() || hex.size() % 2 != 0) throw ProbeBadArgument();
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw ProbeBadArgument();
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string ProbeHexEncode(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}
