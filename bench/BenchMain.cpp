// kelvarn-bench: takes every measurement of the loader, then prints the report (bench/run
// builds it and runs it). Each comparison is made in this one run with the senders
// interleaved, as the pseudo-terminals' latency drifts with the machine's load; figures are
// medians. Nothing is written before all is measured, so a run that fails half-way leaves
// no half report and no plots of another run's figures.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bench/BenchOptions.h"
#include "bench/BenchReport.h"

namespace {

std::string MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvarn-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // strace shows resolved paths; so must we.
  return std::filesystem::canonical(pattern).string();
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  try {
    options = ParseBenchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "kelvarn-bench: " << error.what() << "\nTry 'kelvarn-bench --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << BenchUsage();
    return 0;
  }
  // Found out now, not after an hour of measuring.
  if (!options.plotsDir.empty() && !std::filesystem::is_directory(options.plotsDir)) {
    std::cerr << "kelvarn-bench: --plots " << options.plotsDir
              << " is not a folder\nTry 'kelvarn-bench --help'.\n";
    return 2;
  }
  options.programs.loader = KELVARN_BENCH_LOADER;
  options.programs.reference = KELVARN_BENCH_REFERENCE;
  options.programs.window = KELVARN_BENCH_WINDOW;
  options.programs.app = KELVARN_BENCH_APP;
  options.programs.flash = KELVARN_BENCH_FLASH;
  std::sort(options.sizes.begin(), options.sizes.end());
  // The simulator's threads inherit this: its answers go out when they are due, not up to
  // the default 50 us later, which would be noise on every block.
  if (::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0)
    std::perror("kelvarn-bench: PR_SET_TIMERSLACK");

  try {
    const bool ownWorkDir = options.programs.workDir.empty();
    if (ownWorkDir) options.programs.workDir = MakeWorkDir();
    std::vector<Payload> payloads;
    for (const std::size_t size : options.sizes)
      payloads.push_back(MakePayload(options.programs, size));

    const Figures figures = Measure(options, payloads);
    const Report report = WriteReport(figures, options, !options.plotsDir.empty());
    for (const PlotFile& plot : report.plots) {
      const std::filesystem::path path = std::filesystem::path(options.plotsDir) / plot.name;
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << plot.svg;
      file.close();
      if (!file) throw std::runtime_error("cannot write " + path.string());
      std::cerr << "plot: " << path.string() << "\n";
    }
    std::cout << report.markdown;
    if (ownWorkDir) std::filesystem::remove_all(options.programs.workDir);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "kelvarn-bench: " << error.what() << "\n(logs in " << options.programs.workDir
              << ")\n";
    return 1;
  }
}
