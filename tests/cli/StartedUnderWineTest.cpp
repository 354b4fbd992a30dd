// kelvarn-flash.exe started by another Windows program, as a service, a scheduler or a
// console starts it (tests/wine/FlashStarter.cpp): with standard handles missing, in a
// console whose code page it must leave as it found it.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "testkit/Probe.h"

namespace {

// What the starter said: the lines it passed on from the program's stdout, and the rest.
struct Started {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> other;
  std::string status;  // the program's exit code, in hex
  std::string all;
};

class StartedUnderWine : public ::testing::Test {
 protected:
  StartedUnderWine() : runner(FlashBackend::Wine) {}

  // Wine gives the starter a console of its own only when its stderr is a terminal.
  Started Start(const std::vector<std::string>& options, const std::vector<std::string>& args,
                ErrorOutput errors = ErrorOutput::Pipe) {
    const std::string starter = WindowsBuildDir() + "/tests/wine/kelvarn-flash-starter.exe";
    if (!std::filesystem::exists(starter)) {
      throw std::runtime_error("no " + starter + ": build the Windows tree first");
    }
    std::vector<std::string> all = options;
    all.push_back("--");
    all.push_back(WineWindowsPath(WindowsBuildDir() + "/cli/kelvarn-flash.exe"));
    all.insert(all.end(), args.begin(), args.end());
    const FlashResult result = WithUnixLineEnds(RunFlashProcess(
        all, runner.Environment(FlashEnvironment()), errors, {WineLoaderPath(), starter}));
    Started started;
    started.all = result.out + result.err;
    EXPECT_EQ(result.exitStatus, 0) << started.all;
    for (const std::string& line : LinesOf(result.out)) {
      if (line.rfind("out ", 0) == 0) {
        started.out.push_back(line.substr(4));
      } else if (line.rfind("err ", 0) == 0) {
        started.err.push_back(line.substr(4));
      } else if (line.rfind("status ", 0) == 0) {
        started.status = line.substr(7);
      } else {
        started.other.push_back(line);
      }
    }
    return started;
  }

  FlashRunner runner;
};

// The JSON lines of the program, each read by a strict reader.
std::vector<nlohmann::json> Events(const std::vector<std::string>& lines) {
  std::vector<nlohmann::json> events;
  for (const std::string& line : lines) {
    try {
      events.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << error.what() << " in: " << line;
    }
  }
  return events;
}

struct HandlesCase {
  const char* name;
  std::vector<std::string> options;  // the starter's: which standard handles there are
  bool outputSeen;                   // the program's stdout is ours to read
};

void PrintTo(const HandlesCase& c, std::ostream* out) { *out << c.name; }

class MissingHandlesUnderWine : public StartedUnderWine,
                                public ::testing::WithParamInterface<HandlesCase> {};

// The boards start whatever standard handles the command itself was given.
TEST_P(MissingHandlesUnderWine, BoardsStart) {
  const HandlesCase& c = GetParam();
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  const std::vector<std::string> ports = {runner.AttachPort(1, first.SlavePath()),
                                          runner.AttachPort(2, second.SlavePath())};

  const Started started =
      Start(c.options, {"--json", "--port", ports[0], "--port", ports[1], "ident"});

  EXPECT_EQ(started.status, "0") << started.all;
  EXPECT_EQ(first.Lines().size(), 2U) << started.all;
  EXPECT_EQ(second.Lines().size(), 2U) << started.all;
  if (c.outputSeen) {
    int ends = 0;
    for (const nlohmann::json& event : Events(started.out)) {
      if (event.value("event", "") != "end") continue;
      ++ends;
      EXPECT_EQ(event["status"], 0) << event.dump();
    }
    EXPECT_EQ(ends, 2) << started.all;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingHandlesUnderWine,
    ::testing::Values(HandlesCase{"NoStderr", {"--stderr", "none"}, true},
                      HandlesCase{"NoStdinNoStderr", {"--stdin", "none", "--stderr", "none"}, true},
                      HandlesCase{"StderrOnNul", {"--stderr", "nul"}, true},
                      HandlesCase{"NoStdout", {"--stdout", "none"}, false},
                      HandlesCase{"NoneAtAll",
                                  {"--stdin", "none", "--stdout", "none", "--stderr", "none"},
                                  false}),
    [](const auto& row) { return std::string(row.param.name); });

// In a console the program switches to UTF-8 for its texts and puts back the code page it
// found when it ends, however it ends.
TEST_F(StartedUnderWine, ConsoleKeepsItsCodePage) {
  const std::vector<std::vector<std::string>> runs = {
      {"--version"}, {"--port", "COM7", "ident"}, {"--port", "COM7", "--port", "COM8", "ident"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const Started started =
        Start({"--console", "850", "--stdout", "console", "--stderr", "console"}, args,
              ErrorOutput::Terminal);
    EXPECT_EQ(started.other, std::vector<std::string>{"codepage 850 850"}) << started.all;
  }
}

}  // namespace
