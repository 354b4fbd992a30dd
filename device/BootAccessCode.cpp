// The boot-loader access code is a setting, never a constant in the program, so that the
// code a device expects stays out of the source and out of the binary.
#include <cctype>
#include <cstdlib>

#include "device/BootAccessCode.h"

BootCodeState ReadBootAccessCode(std::string& code) {
  const char* value = std::getenv("KELVARN_BOOT_CODE");
  if (value == nullptr || *value == '\0') return BootCodeState::Missing;
  const std::string text(value);
  if (text.size() != 6) return BootCodeState::Malformed;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return BootCodeState::Malformed;
  }
  code = text;
  return BootCodeState::Valid;
}
