// The window speaks UTF-16 (the W functions); the device operations speak UTF-8.
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
