// Line plots for the report, written as SVG text by hand: a handful of lines and circles
// needs no plotting tool, and the files stay plain text in docs/ beside the tables.
#pragma once

#include <string>
#include <vector>

struct PlotSeries {
  std::string name;
  std::vector<double> values;  // one per category; NaN where the series has none
  bool dashed = false;         // for a bound rather than a measurement
};

struct Plot {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  std::vector<std::string> categories;  // the x axis, evenly spaced, left to right
  std::vector<PlotSeries> series;
};

// A whole SVG document. Each series is a <g class="series"> holding a <title> with its name,
// one <polyline> through its points and a <circle> at each. Throws std::invalid_argument
// when a series has not one value per category.
std::string SvgOf(const Plot& plot);
