#include "bench/BenchOptions.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace {

int Count(std::string_view option, std::string_view text, int least) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least) {
    throw std::invalid_argument(std::string(option) + ": expected a whole number of at least " +
                                std::to_string(least) + ", not '" + std::string(text) + "'");
  }
  return value;
}

// "32K,256K,1M" or plain byte counts.
std::vector<std::size_t> Sizes(std::string_view text) {
  std::vector<std::size_t> sizes;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::size_t unit = 1;
    if (!item.empty() && (item.back() == 'K' || item.back() == 'M')) {
      unit = item.back() == 'K' ? 1024 : 1024 * 1024;
      item.remove_suffix(1);
    }
    sizes.push_back(static_cast<std::size_t>(Count("--sizes", item, 0)) * unit);
  }
  if (sizes.empty()) throw std::invalid_argument("--sizes: no size given");
  return sizes;
}

std::set<std::string> Sections(std::string_view text) {
  const std::set<std::string> known = {"paced", "unpaced", "wait", "start", "wine-start"};
  std::set<std::string> sections;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string item(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (known.count(item) == 0) throw std::invalid_argument("--only: unknown section '" + item + "'");
    sections.insert(item);
  }
  return sections;
}

}  // namespace

BenchOptions ParseBenchOptions(const std::vector<std::string>& args) {
  BenchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--quick") {
      // For trying the bench out: every figure, small and quickly.
      options.sizes = {8 * 1024, 32 * 1024};
      options.byteWritesSizes = {8 * 1024};
      options.rounds = 3;
      options.largestRounds = 3;
      options.cpuRounds = 3;
      options.waitSeconds = 5;
      options.waitRuns = 3;
      options.startRuns = 3;
      continue;
    }
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + ": unknown option or missing value");
    const std::string& value = args[++i];
    if (arg == "--sizes") {
      options.sizes = Sizes(value);
    } else if (arg == "--rounds") {
      options.rounds = Count(arg, value, 1);
    } else if (arg == "--largest-rounds") {
      options.largestRounds = Count(arg, value, 1);
    } else if (arg == "--cpu-rounds") {
      options.cpuRounds = Count(arg, value, 1);
    } else if (arg == "--strace-rounds") {
      options.straceRounds = Count(arg, value, 1);
    } else if (arg == "--wait-seconds") {
      options.waitSeconds = Count(arg, value, 3);
    } else if (arg == "--wait-runs") {
      options.waitRuns = Count(arg, value, 1);
    } else if (arg == "--start-runs") {
      options.startRuns = Count(arg, value, 1);
    } else if (arg == "--only") {
      options.sections = Sections(value);
    } else if (arg == "--byte-writes-sizes") {
      options.byteWritesSizes.clear();
      if (value != "none") {
        for (const std::size_t size : Sizes(value)) options.byteWritesSizes.insert(size);
      }
    } else if (arg == "--wine-sizes") {
      options.wineSizes.clear();
      if (value != "none") {
        for (const std::size_t size : Sizes(value)) options.wineSizes.insert(size);
      }
    } else if (arg == "--window-sizes") {
      options.windowSizes.clear();
      if (value != "none") {
        for (const std::size_t size : Sizes(value)) options.windowSizes.insert(size);
      }
    } else if (arg == "--candidate") {
      options.programs.candidate = value;
    } else if (arg == "--sx") {
      options.programs.sx = value;
    } else if (arg == "--strace") {
      options.programs.strace = value;
    } else if (arg == "--work-dir") {
      options.programs.workDir = value;
    } else {
      throw std::invalid_argument("unknown option '" + arg + "'");
    }
  }
  return options;
}

std::string BenchUsage() {
  return "Usage: kelvarn-bench [OPTION]...\n"
         "Measures the loader against kelvarn-sim and prints the table (bench/run builds and runs it).\n"
         "\n"
         "  --sizes LIST           file sizes of the transfers (default 32K,256K,1M)\n"
         "  --rounds N             interleaved paced runs per sender and size (default 5)\n"
         "  --largest-rounds N     paced runs of the largest size (default 5; 95 s per run at 1M)\n"
         "  --cpu-rounds N         unpaced runs per sender for the CPU per block (default 5)\n"
         "  --strace-rounds N      traced runs per sender and size for the system calls (default 1)\n"
         "  --wait-seconds N       length of the erase wait (default 60)\n"
         "  --wait-runs N          erase waits, run side by side (default 5)\n"
         "  --start-runs N         start-ups of the window (default 5)\n"
         "  --only LIST            some of: paced,unpaced,wait,start,wine-start\n"
         "  --byte-writes-sizes LIST  sizes at which the reference also writes byte by byte, or\n"
         "                         none (default 32K)\n"
         "  --wine-sizes LIST      paced sizes at which the Windows build runs under Wine too, or\n"
         "                         none (default 32K,256K)\n"
         "  --window-sizes LIST    paced sizes at which the Qt window on Xvfb runs too, or none\n"
         "                         (default 32K,256K)\n"
         "  --quick                everything, small and quick, for trying the bench out\n"
         "  --candidate PATH       another build of bench-loader-send, measured beside the loader\n"
         "                         in the transfer figures: a change tried side by side\n"
         "  --sx PATH              the lrzsz XMODEM sender (default sx)\n"
         "  --strace PATH          (default strace)\n"
         "  --work-dir DIR         where payloads, traces and logs go (default a new one in /tmp)\n";
}
