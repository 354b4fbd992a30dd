// Text conversions between the line (single-byte) and the window (UTF-8).
#pragma once

#include <string>

// A reply shows up to its first NUL, each byte as the Latin-1 character with that code.
std::string ReplyToDisplay(const std::string& reply);
// A typed command as single-byte text: characters above U+00FF become '?', cut to 255.
std::string CommandFromDisplay(const std::string& typed);
