// The kernel's small text files (sysfs attributes, /proc entries) as the Linux parts of the
// serial module read them. Inside serial/ only.
#pragma once

#include <filesystem>
#include <string>

// The first line, without its line end and trailing blanks; empty when absent or unreadable.
std::string FirstLineOf(const std::filesystem::path& file);
// Whether `path` exists; false also when it cannot be looked at.
bool PathExists(const std::filesystem::path& path);
