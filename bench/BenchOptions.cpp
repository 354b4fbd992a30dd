// kelvarn-bench's options, parsed by CLI11 as kelvarn-flash's are; the usage text is our own.
#include "bench/BenchOptions.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace {

int Count(std::string_view option, std::string_view text, int least) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least) {
    throw CLI::ValidationError(std::string(option), "expected a whole number of at least " +
                                                        std::to_string(least) + ", not '" +
                                                        std::string(text) + "'");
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
  if (sizes.empty()) throw CLI::ValidationError("--sizes", "no size given");
  return sizes;
}

std::set<std::string> Sections(std::string_view text) {
  const std::set<std::string> known = {"paced",      "unpaced", "wait",    "start",
                                       "wine-start", "boards",  "latency", "usb-model"};
  std::set<std::string> sections;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string item(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (known.count(item) == 0)
      throw CLI::ValidationError("--only", "unknown section '" + item + "'");
    sections.insert(item);
  }
  return sections;
}

}  // namespace

BenchOptions ParseBenchOptions(const std::vector<std::string>& args) {
  BenchOptions options;
  CLI::App app("Measures the loader against kelvarn-sim.", "kelvarn-bench");
  // --help prints BenchUsage(), from main.
  app.set_help_flag();
  // Each option takes effect where it is given: one after --quick changes what it set.
  const auto value = [&app](const std::string& name,
                            std::function<void(const std::string&)> apply) {
    app.add_option_function<std::string>(name, std::move(apply))->trigger_on_parse();
  };
  const auto count = [&value](const std::string& name, int& field, int least) {
    value(name,
          [&field, name, least](const std::string& text) { field = Count(name, text, least); });
  };
  app.add_flag_callback("--help", [&options] { options.help = true; })->trigger_on_parse();
  app.add_flag_callback("--quick",
                        [&options] {
                          // For trying the bench out: every figure, small and quickly.
                          options.sizes = {8 * 1024, 32 * 1024};
                          options.byteWritesSizes = {8 * 1024};
                          options.rounds = 3;
                          options.largestRounds = 3;
                          options.cpuRounds = 3;
                          options.waitSeconds = 5;
                          options.waitRuns = 3;
                          options.startRuns = 3;
                        })
      ->trigger_on_parse();
  value("--sizes", [&options](const std::string& text) { options.sizes = Sizes(text); });
  count("--rounds", options.rounds, 1);
  count("--largest-rounds", options.largestRounds, 1);
  count("--cpu-rounds", options.cpuRounds, 1);
  count("--strace-rounds", options.straceRounds, 1);
  count("--wait-seconds", options.waitSeconds, 3);
  count("--wait-runs", options.waitRuns, 1);
  count("--start-runs", options.startRuns, 1);
  value("--only", [&options](const std::string& text) { options.sections = Sections(text); });
  value("--byte-writes-sizes", [&options](const std::string& text) {
    options.byteWritesSizes.clear();
    if (text != "none") {
      for (const std::size_t size : Sizes(text)) options.byteWritesSizes.insert(size);
    }
  });
  const auto sizeSet = [&value](const std::string& name, std::set<std::size_t>& field) {
    value(name, [&field](const std::string& text) {
      field.clear();
      if (text != "none") {
        for (const std::size_t size : Sizes(text)) field.insert(size);
      }
    });
  };
  sizeSet("--wine-sizes", options.wineSizes);
  sizeSet("--window-sizes", options.windowSizes);
  value("--candidate", [&options](const std::string& text) { options.programs.candidate = text; });
  value("--window-candidate",
        [&options](const std::string& text) { options.programs.windowCandidate = text; });
  value("--sx", [&options](const std::string& text) { options.programs.sx = text; });
  value("--strace", [&options](const std::string& text) { options.programs.strace = text; });
  value("--work-dir", [&options](const std::string& text) { options.programs.workDir = text; });

  // CLI11 wants the words last to first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::ExtrasError&) {
    // Nothing after --help counts.
    if (options.help) return options;
    const std::string word = app.remaining().empty() ? std::string() : app.remaining().front();
    throw std::invalid_argument("unknown option '" + word + "'");
  } catch (const CLI::ParseError& error) {
    if (options.help) return options;
    throw std::invalid_argument(error.what());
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
         "  --only LIST            some of: paced,unpaced,wait,start,wine-start,boards,latency,\n"
         "                         usb-model (8 KiB, --rounds runs of each)\n"
         "  --byte-writes-sizes LIST  sizes at which the reference also writes byte by byte, or\n"
         "                         none (default 32K)\n"
         "  --wine-sizes LIST      paced sizes at which the Windows build runs under Wine too, or\n"
         "                         none (default 32K,256K)\n"
         "  --window-sizes LIST    paced sizes at which the windows on Xvfb, clicked by X input,\n"
         "                         run too, or none (default 32K,256K); the Windows window at\n"
         "                         those of them that --wine-sizes has too\n"
         "  --quick                everything, small and quick, for trying the bench out\n"
         "  --candidate PATH       another build of bench-loader-send, measured beside the loader\n"
         "                         in the transfer figures: a change tried side by side\n"
         "  --window-candidate PATH  another build of kelvarn-loader, its window measured beside\n"
         "                         window-xvfb at the window sizes\n"
         "  --sx PATH              the lrzsz XMODEM sender (default sx)\n"
         "  --strace PATH          (default strace)\n"
         "  --work-dir DIR         where payloads, traces and logs go (default a new one in /tmp)\n";
}
