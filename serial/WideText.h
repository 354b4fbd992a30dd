// UTF-8 <-> UTF-16 for the Windows build: the W functions speak UTF-16, everything above
// the system calls speaks UTF-8. The one place of the conversion, for every Windows file.
#pragma once

#include <optional>
#include <string>

// Malformed input comes out with replacement characters rather than not at all: a text
// shown or a name listed is better marked than lost.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16);  // NUL-terminated; null is empty

// No value when the bytes are not UTF-8: a path must reach the file system as given or not
// at all, never as a neighbouring name.
std::optional<std::wstring> WidenExact(const std::string& utf8);
