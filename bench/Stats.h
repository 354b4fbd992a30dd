// Summaries of repeated runs, and the numbers the table prints.
#pragma once

#include <string>
#include <vector>

struct Summary {
  double median = 0;
  double low = 0;
  double high = 0;
  int runs = 0;
};

// Median (the mean of the middle two for an even count), least and greatest value.
Summary Summarise(std::vector<double> values);

// The value below which `share` (0 to 1) of the values lie, the nearest rank.
double Percentile(std::vector<double> values, double share);

// A number with a fixed count of decimals: Fixed(0.99512, 4) is "0.9951".
std::string Fixed(double value, int decimals);
// "11041 (11020-11052)", or just the value when there was one run.
std::string WithRange(const Summary& summary, int decimals, double scale = 1);
