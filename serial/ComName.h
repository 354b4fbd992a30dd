// ComName: what a COM port's name says, read one way for every part that meets one: a PORT
// argument, a device in the Windows port list, an adapter to renumber.
#pragma once

#include <string_view>

// "COM" in any case and one or more decimal digits: "COM3", "com12", "COM0", "COM007".
bool IsComName(std::string_view text);

// The port number a COM name gives: "COM12" -> 12. 0 for a name whose digits are no port's
// number as the system writes it (COM0, a leading zero, more than three digits), and for any
// text that is no COM name.
int ComNameNumber(std::string_view text);
