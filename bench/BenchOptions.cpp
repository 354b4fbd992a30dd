// kelvarn-bench's options, parsed and explained by CLI11: its help text, its ranges, its
// lists and allowed values.
#include "bench/BenchOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace {

const std::vector<std::string> Sections = {"paced",  "unpaced", "wait",      "start",  "wine-start",
                                           "boards", "latency", "usb-model", "station"};

// "32K", "1M" or a plain byte count, turned into the byte count. Written in digits only: CLI11's
// conversion would also take a sign (a huge size) or a leading zero (octal).
const CLI::Validator& Size() {
  static const CLI::Validator check = [] {
    const CLI::Validator units =
        CLI::AsNumberWithUnit(std::map<std::string, std::size_t>{{"K", 1024}, {"M", 1024 * 1024}},
                              CLI::AsNumberWithUnit::CASE_SENSITIVE);
    return CLI::Validator(
        [units](std::string& text) -> std::string {
          std::string_view number = text;
          if (!number.empty() && (number.back() == 'K' || number.back() == 'M')) {
            number.remove_suffix(1);
          }
          const bool digits = !number.empty() && (number == "0" || number[0] != '0') &&
                              std::all_of(number.begin(), number.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
          if (!digits) return "expected a size such as 32K, 1M or 4096, not '" + text + "'";
          return units(text);
        },
        "SIZE");
  }();
  return check;
}

// A list of sizes, or "none".
const CLI::Validator& SizeOrNone() {
  static const CLI::Validator check(
      [](std::string& text) -> std::string { return text == "none" ? "" : Size()(text); },
      "SIZE|none");
  return check;
}

std::set<std::size_t> SizeSet(const std::vector<std::string>& items) {
  std::set<std::size_t> sizes;
  for (const std::string& item : items) {
    if (item != "none") sizes.insert(std::stoull(item));
  }
  return sizes;
}

// Each option takes effect where it is given: one after --quick changes what it set.
std::unique_ptr<CLI::App> BenchApp(BenchOptions& options) {
  auto app = std::make_unique<CLI::App>(
      "Measures the loader against kelvarn-sim and prints the table (bench/run builds and runs "
      "it).",
      "kelvarn-bench");
  app->get_formatter()->column_width(27);
  app->get_formatter()->label("OPTIONS", "OPTION...");
  const auto count = [&app](const std::string& name, int& field, int least,
                            const std::string& description) {
    app->add_option_function<int>(
           name, [&field](int value) { field = value; }, description)
        ->option_text("N")
        ->check(CLI::Range(least, INT_MAX))
        ->trigger_on_parse();
  };
  const auto sizeSet = [&app](const std::string& name, std::set<std::size_t>& field,
                              const std::string& description) {
    app->add_option_function<std::vector<std::string>>(
           name, [&field](const std::vector<std::string>& items) { field = SizeSet(items); },
           description)
        ->option_text("LIST")
        ->delimiter(',')
        ->transform(SizeOrNone())
        ->trigger_on_parse();
  };
  const auto path = [&app](const std::string& name, std::string& field,
                           const std::string& description, const std::string& text = "PATH") {
    app->add_option_function<std::string>(
           name, [&field](const std::string& value) { field = value; }, description)
        ->option_text(text)
        ->trigger_on_parse();
  };

  app->add_option_function<std::vector<std::size_t>>(
         "--sizes", [&options](const std::vector<std::size_t>& sizes) { options.sizes = sizes; },
         "file sizes of the transfers (default 32K,256K,1M)")
      ->option_text("LIST")
      ->delimiter(',')
      ->transform(Size())
      ->trigger_on_parse();
  count("--rounds", options.rounds, 1, "interleaved paced runs per sender and size (default 5)");
  count("--largest-rounds", options.largestRounds, 1,
        "paced runs of the largest size (default 5; 95 s per run at 1M)");
  count("--cpu-rounds", options.cpuRounds, 1,
        "unpaced runs per sender for the CPU per block (default 5)");
  count("--strace-rounds", options.straceRounds, 1,
        "traced runs per sender and size for the system calls (default 1)");
  count("--wait-seconds", options.waitSeconds, 3, "length of the erase wait (default 60)");
  count("--wait-runs", options.waitRuns, 1, "erase waits, run side by side (default 5)");
  count("--start-runs", options.startRuns, 1, "start-ups of the window (default 5)");
  count("--busy-cores", options.busyCores, 0,
        "spinning processes through a second set of paced rounds of\nloader and loader-wine "
        "(default 2; 0: no such rounds)");
  app->add_option_function<std::vector<std::string>>(
         "--only",
         [&options](const std::vector<std::string>& items) {
           options.sections = std::set<std::string>(items.begin(), items.end());
         },
         "some of: paced,unpaced,wait,start,wine-start,boards,latency,\nusb-model (8 KiB, --rounds runs of each), station (a station\nwaiting with no board)")
      ->option_text("LIST")
      ->delimiter(',')
      ->check(CLI::IsMember(Sections))
      ->trigger_on_parse();
  sizeSet("--byte-writes-sizes", options.byteWritesSizes,
          "sizes at which the reference also writes byte by byte, or\nnone (default 32K)");
  sizeSet("--wine-sizes", options.wineSizes,
          "paced sizes at which the Windows build runs under Wine too, or\nnone (default "
          "32K,256K)");
  sizeSet("--window-sizes", options.windowSizes,
          "paced sizes at which the windows on Xvfb, clicked by X input,\nrun too, or none "
          "(default 32K,256K); the Windows window at\nthose of them that --wine-sizes has too");
  sizeSet("--trace-sizes", options.traceSizes,
          "paced sizes at which kelvarn-flash runs with its trace off and\non, or none (default "
          "32K,256K)");
  app->add_flag_callback(
         "--quick",
         [&options] {
           // For trying the bench out: every figure, small and quickly.
           options.sizes = {8 * 1024, 32 * 1024};
           options.byteWritesSizes = {8 * 1024};
           options.traceSizes = {8 * 1024};
           options.rounds = 3;
           options.largestRounds = 3;
           options.cpuRounds = 3;
           options.waitSeconds = 5;
           options.waitRuns = 3;
           options.startRuns = 3;
         },
         "everything, small and quick, for trying the bench out")
      ->trigger_on_parse();
  path("--candidate", options.programs.candidate,
       "another build of bench-loader-send, measured beside the loader\nin the transfer "
       "figures: a change tried side by side");
  path("--window-candidate", options.programs.windowCandidate,
       "another build of kelvarn-loader, its window measured beside\nwindow-xvfb at the window "
       "sizes");
  path("--sx", options.programs.sx, "the lrzsz XMODEM sender (default sx)");
  path("--strace", options.programs.strace, "(default strace)");
  path("--plots", options.plotsDir,
       "where the SVG plots go, the report showing them by their names\n(bench/run: docs/; "
       "default none)",
       "DIR");
  path("--work-dir", options.programs.workDir,
       "where payloads, traces and logs go (default a new one in /tmp)", "DIR");
  app->set_help_flag("--help", "show this text");
  return app;
}

}  // namespace

BenchOptions ParseBenchOptions(const std::vector<std::string>& args) {
  BenchOptions options;
  const auto app = BenchApp(options);
  // Nothing after --help counts: CLI11 counts it as it comes.
  const auto helped = [&app, &options] {
    options.help = app->get_help_ptr()->count() > 0;
    return options.help;
  };

  // CLI11 wants the words last to first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app->parse(words);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return options;
  } catch (const CLI::ExtrasError&) {
    if (helped()) return options;
    const std::string word = app->remaining().empty() ? std::string() : app->remaining().front();
    throw std::invalid_argument("unknown option '" + word + "'");
  } catch (const CLI::ParseError& error) {
    if (helped()) return options;
    throw std::invalid_argument(error.what());
  }
  return options;
}

std::string BenchUsage() {
  BenchOptions unused;
  return BenchApp(unused)->help();
}
