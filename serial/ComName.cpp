#include "serial/ComName.h"

#include <cstddef>

namespace {

constexpr std::string_view Prefix = "COM";
// Windows numbers its ports up to 255: three digits are the most any port needs.
constexpr std::size_t MostDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsComName(std::string_view text) {
  if (text.size() <= Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i) {
    if (Upper(text[i]) != Prefix[i]) return false;
  }
  for (std::size_t i = Prefix.size(); i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

int ComNameNumber(std::string_view text) {
  if (!IsComName(text)) return 0;
  const std::string_view digits = text.substr(Prefix.size());
  if (digits.front() == '0' || digits.size() > MostDigits) return 0;
  int number = 0;
  for (const char digit : digits) number = number * 10 + (digit - '0');
  return number;
}
