#include "bench/Stats.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

Summary Summarise(std::vector<double> values) {
  if (values.empty()) throw std::logic_error("no runs to summarise");
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  Summary summary;
  summary.median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  summary.low = values.front();
  summary.high = values.back();
  summary.runs = static_cast<int>(values.size());
  return summary;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) throw std::logic_error("no values for a percentile");
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string WithRange(const Summary& summary, int decimals, double scale) {
  std::string text = Fixed(summary.median * scale, decimals);
  if (summary.runs > 1) {
    text += " (" + Fixed(summary.low * scale, decimals) + "-" +
            Fixed(summary.high * scale, decimals) + ")";
  }
  return text;
}
