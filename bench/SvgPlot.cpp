#include "bench/SvgPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "bench/Stats.h"

namespace {

constexpr double Width = 760, Height = 420;
constexpr double Left = 80, Right = 210, Top = 40, Bottom = 60;  // margins
const char* const Colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Range {
  double low = 0, high = 1, step = 1;
};

// Round steps (1, 2 or 5 times a power of ten) over the values. The axis starts at 0 unless
// the values sit close together, where 0 would flatten what differs between them.
Range AxisOf(double least, double most) {
  if (!(least <= most)) least = 0, most = 1;
  if (least >= 0 && least < most * 0.5) least = 0;
  if (most == least) most = least + (least == 0 ? 1 : std::abs(least) * 0.1);
  const double raw = (most - least) / 5;
  const double magnitude = std::pow(10, std::floor(std::log10(raw)));
  double step = magnitude;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= raw) break;
  }
  return {std::floor(least / step) * step, std::ceil(most / step) * step, step};
}

int DecimalsOf(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

}  // namespace

std::string SvgOf(const Plot& plot) {
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  for (const PlotSeries& series : plot.series) {
    if (series.values.size() != plot.categories.size())
      throw std::invalid_argument("plot series " + series.name + " has " +
                                  std::to_string(series.values.size()) + " values for " +
                                  std::to_string(plot.categories.size()) + " categories");
    for (const double value : series.values) {
      if (std::isnan(value)) continue;
      least = std::min(least, value);
      most = std::max(most, value);
    }
  }
  const Range axis = AxisOf(least, most);
  const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
  const std::size_t count = plot.categories.size();
  const auto x = [&](std::size_t i) {
    return Left + (count <= 1 ? plotWidth / 2
                              : plotWidth * (0.05 + 0.9 * static_cast<double>(i) /
                                                        static_cast<double>(count - 1)));
  };
  const auto y = [&](double value) {
    return Top + plotHeight * (axis.high - value) / (axis.high - axis.low);
  };

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      Fixed(Width, 0) + "\" height=\"" + Fixed(Height, 0) + "\" viewBox=\"0 0 " + Fixed(Width, 0) +
      " " + Fixed(Height, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + Fixed(Width / 2, 1) +
         "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">" + Escaped(plot.title) + "</text>\n";

  // The grid and the y axis's figures.
  const int decimals = DecimalsOf(axis.step);
  for (double tick = axis.low; tick <= axis.high + axis.step / 2; tick += axis.step) {
    const std::string at = Fixed(y(tick), 1);
    out += "<line x1=\"" + Fixed(Left, 1) + "\" y1=\"" + at + "\" x2=\"" +
           Fixed(Left + plotWidth, 1) + "\" y2=\"" + at + "\" stroke=\"#dddddd\"/>\n";
    out += "<text x=\"" + Fixed(Left - 6, 1) + "\" y=\"" + at +
           "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Fixed(tick, decimals) +
           "</text>\n";
  }
  out += "<rect x=\"" + Fixed(Left, 1) + "\" y=\"" + Fixed(Top, 1) + "\" width=\"" +
         Fixed(plotWidth, 1) + "\" height=\"" + Fixed(plotHeight, 1) +
         "\" fill=\"none\" stroke=\"black\"/>\n";
  for (std::size_t i = 0; i < count; ++i) {
    out += "<text x=\"" + Fixed(x(i), 1) + "\" y=\"" + Fixed(Top + plotHeight + 18, 1) +
           "\" text-anchor=\"middle\">" + Escaped(plot.categories[i]) + "</text>\n";
  }
  out += "<text x=\"" + Fixed(Left + plotWidth / 2, 1) + "\" y=\"" + Fixed(Height - 14, 1) +
         "\" text-anchor=\"middle\">" + Escaped(plot.xLabel) + "</text>\n";
  out += "<text transform=\"translate(18 " + Fixed(Top + plotHeight / 2, 1) +
         ") rotate(-90)\" text-anchor=\"middle\">" + Escaped(plot.yLabel) + "</text>\n";

  for (std::size_t s = 0; s < plot.series.size(); ++s) {
    const PlotSeries& series = plot.series[s];
    const std::string colour = Colours[s % std::size(Colours)];
    out += "<g class=\"series\" stroke=\"" + colour + "\" fill=\"" + colour + "\">\n<title>" +
           Escaped(series.name) + "</title>\n";
    std::string points;
    std::string circles;
    for (std::size_t i = 0; i < count; ++i) {
      if (std::isnan(series.values[i])) continue;
      const std::string px = Fixed(x(i), 1), py = Fixed(y(series.values[i]), 1);
      points += (points.empty() ? "" : " ") + px + "," + py;
      circles += "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"3\"/>\n";
    }
    out += "<polyline fill=\"none\" stroke-width=\"2\"" +
           std::string(series.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points +
           "\"/>\n" + circles;
    // The legend beside the plot, in the series' colour.
    const double legendY = Top + 10 + 20 * static_cast<double>(s);
    out += "<line x1=\"" + Fixed(Width - Right + 14, 1) + "\" y1=\"" + Fixed(legendY, 1) +
           "\" x2=\"" + Fixed(Width - Right + 38, 1) + "\" y2=\"" + Fixed(legendY, 1) +
           "\" stroke-width=\"2\"" + std::string(series.dashed ? " stroke-dasharray=\"6 4\"" : "") +
           "/>\n";
    out += "<text x=\"" + Fixed(Width - Right + 44, 1) + "\" y=\"" + Fixed(legendY, 1) +
           "\" stroke=\"none\" fill=\"black\" dominant-baseline=\"middle\">" +
           Escaped(series.name) + "</text>\n</g>\n";
  }
  out += "</svg>\n";
  return out;
}
