// How the probe writes and reads its arguments.
#include <cstddef>

#include "tests/probe/ProbeCommands.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string_view> ProbeWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return words;
    text.remove_prefix(start);
    const std::size_t end = text.find(' ');
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return words;
    text.remove_prefix(end);
  }
}

std::string_view ProbeFirstWord(std::string_view& text) {
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return word;
}

ComPort ProbePort(std::string_view word) {
  if (word.empty() || word.size() > 3) throw ProbeBadArgument();
  unsigned value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') throw ProbeBadArgument();
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) throw ProbeBadArgument();
  return static_cast<ComPort>(value);
}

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

std::string ProbeKindName(ComErrorKind kind) {
  switch (kind) {
    case ComErrorKind::None:
      return "None";
    case ComErrorKind::NoPort:
      return "NoPort";
    case ComErrorKind::NotFound:
      return "NotFound";
    case ComErrorKind::AccessDenied:
      return "AccessDenied";
    case ComErrorKind::Busy:
      return "Busy";
    case ComErrorKind::NotSerial:
      return "NotSerial";
    case ComErrorKind::BadMode:
      return "BadMode";
    case ComErrorKind::SettingsRefused:
      return "SettingsRefused";
    case ComErrorKind::Gone:
      return "Gone";
    case ComErrorKind::TimedOut:
      return "TimedOut";
    case ComErrorKind::ReplyTooLong:
      return "ReplyTooLong";
    case ComErrorKind::Other:
      return "Other";
  }
  return "Other";
}
