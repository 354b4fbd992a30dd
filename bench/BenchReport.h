// The report of a kelvarn-bench run, written from its figures once all are measured: the
// markdown tables of docs/performance.md, the SVG plots beside them and the goals' verdicts.
#pragma once

#include <string>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bench/Goals.h"

struct PlotFile {
  std::string name;  // a file name, no folder: the report links it by that name
  std::string svg;
};

struct Report {
  std::string markdown;
  std::vector<PlotFile> plots;
  std::vector<GoalResult> goals;
};

// `withPlots`: the plots are drawn and the markdown shows them, by their file names.
Report WriteReport(const Figures& figures, const BenchOptions& options, bool withPlots);
