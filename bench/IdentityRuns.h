// What program's identity step costs a board: the ID and IV exchange, through the loader's
// own device code on a port of its own, against kelvarn-sim answering at once.
#pragma once

#include <vector>

// Milliseconds of each of `runs` exchanges (ID then IV, both answered).
std::vector<double> MeasureIdentitySteps(int runs);
