#include "serial/ModeString.h"

#include <array>
#include <cstddef>

namespace {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view field) {
  while (!field.empty() && IsSpace(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsSpace(field.back())) field.remove_suffix(1);
  return field;
}

// A positive decimal number that fits 32 bits; no sign, no leading zero.
std::optional<std::uint32_t> ParseBaud(std::string_view field) {
  if (field.empty() || field.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<ModeParity> ParseParity(std::string_view field) {
  if (field.size() != 1) return std::nullopt;
  switch (field.front()) {
    case 'n':
    case 'N':
      return ModeParity::None;
    case 'e':
    case 'E':
      return ModeParity::Even;
    case 'o':
    case 'O':
      return ModeParity::Odd;
    case 'm':
    case 'M':
      return ModeParity::Mark;
    case 's':
    case 'S':
      return ModeParity::Space;
    default:
      return std::nullopt;
  }
}

std::optional<int> ParseDataBits(std::string_view field) {
  if (field.size() != 1 || field.front() < '5' || field.front() > '8') return std::nullopt;
  return field.front() - '0';
}

std::optional<ModeStopBits> ParseStopBits(std::string_view field) {
  if (field == "1") return ModeStopBits::One;
  if (field == "1.5") return ModeStopBits::OneAndHalf;
  if (field == "2") return ModeStopBits::Two;
  return std::nullopt;
}

}  // namespace

std::optional<LineMode> ParseModeString(std::string_view text) {
  std::array<std::string_view, 4> fields;
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    if (count == fields.size()) return std::nullopt;  // a fifth field
    fields[count++] = Trim(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != fields.size()) return std::nullopt;

  const auto baud = ParseBaud(fields[0]);
  const auto parity = ParseParity(fields[1]);
  const auto dataBits = ParseDataBits(fields[2]);
  const auto stopBits = ParseStopBits(fields[3]);
  if (!baud || !parity || !dataBits || !stopBits) return std::nullopt;
  return LineMode{*baud, *parity, *dataBits, *stopBits};
}
