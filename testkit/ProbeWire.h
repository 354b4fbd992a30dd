// How bytes travel on a probe's command and result lines: hex, "-" for none. Shared by the
// probe programs (both builds) and whoever talks to them (tests, the bench).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Thrown for arguments that make no sense; a probe answers "error bad-argument".
struct ProbeBadArgument : std::runtime_error {
  ProbeBadArgument() : std::runtime_error("bad-argument") {}
};

std::string ProbeHexDecode(std::string_view hex);    // "-" is empty
std::string ProbeHexEncode(std::string_view bytes);  // empty is "-"
