// The boot-loader access code: six decimal digits the device's boot loader expects. A
// setting, never a constant of the program.
#pragma once

#include <string>

// The code from KELVARN_BOOT_CODE.
enum class BootCodeState { Valid, Missing, Malformed };
BootCodeState ReadBootAccessCode(std::string& code);
