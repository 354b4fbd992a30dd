#include "tests/cli/FlashBackends.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "testkit/Probe.h"

namespace {

std::string UnixLineEnds(std::string text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result.push_back(text[i]);
  }
  return result;
}

std::string WindowsFlashPath() {
  const std::string build = WindowsBuildDir();
  if (build.empty()) {
    throw std::runtime_error(
        "the Windows build is not known: configure with "
        "-DKELVARN_WINDOWS_BUILD=<dir> (scripts/build does)");
  }
  const std::string exe = build + "/cli/kelvarn-flash.exe";
  if (!std::filesystem::exists(exe)) {
    throw std::runtime_error("no " + exe + ": build the Windows tree first (scripts/build)");
  }
  return exe;
}

// Now and then, under load, a start under Wine ends with status 1 and nothing on either
// stream, before the device has heard the run out (seen in a whole run of the tests, never
// alone). kelvarn-flash never fails without a line on stderr, so such an end is Wine's, and
// the run is made once more.
bool WineDidNotStartIt(const FlashResult& result) {
  return result.exitStatus == 1 && result.out.empty() && result.err.empty();
}

FlashResult AgainIfWineDidNotStartIt(const std::function<FlashResult()>& run) {
  FlashResult result = run();
  if (!WineDidNotStartIt(result)) return result;
  std::cerr << "kelvarn-flash.exe ended 1 under Wine without a word: started once more\n";
  return run();
}

}  // namespace

std::string FlashBackendName(FlashBackend backend) {
  return backend == FlashBackend::Native ? "Native" : "Wine";
}

FlashRunner::FlashRunner(FlashBackend backend) : backend_(backend) {
  if (backend_ == FlashBackend::Wine) {
    program_ = {WineLoaderPath(), WindowsFlashPath()};
    // Wine's services start with this run, not with one whose output is read to its end.
    if (RunWineProgram({program_[1], "--version"}) != 0) {
      throw std::runtime_error("kelvarn-flash.exe --version failed under Wine");
    }
    // Nothing of an earlier test stands behind the pinned ports.
    for (ComPort port = 1; port <= ComPortCount; ++port) PointWinePort(port, "");
  }
}

std::string FlashRunner::AttachPort(ComPort n, const std::string& ptyPath) const {
  if (backend_ == FlashBackend::Native) return ptyPath;
  PointWinePort(n, ptyPath);
  return "COM" + std::to_string(n);
}

std::string FlashRunner::PathArgument(const std::string& unixPath) const {
  return backend_ == FlashBackend::Native ? unixPath : WineWindowsPath(unixPath);
}

EnvironmentChanges FlashRunner::Environment(EnvironmentChanges changes) const {
  if (backend_ == FlashBackend::Wine) {
    for (const auto& [name, value] : WineVariables()) changes[name] = value;
    changes["DISPLAY"] = std::nullopt;
    changes["WAYLAND_DISPLAY"] = std::nullopt;
    // The Unix side's arguments reach the program through the locale's character set.
    changes["LC_ALL"] = "C.UTF-8";
  }
  return changes;
}

FlashResult FlashRunner::Run(const std::vector<std::string>& args,
                             const EnvironmentChanges& changes) const {
  const auto run = [&] {
    return RunFlashProcess(args, Environment(changes), ErrorOutput::Pipe, program_);
  };
  if (backend_ == FlashBackend::Native) return run();
  return WithUnixLineEnds(AgainIfWineDidNotStartIt(run));
}

FlashResult FlashRunner::RunWithInput(const std::vector<std::string>& args,
                                      const EnvironmentChanges& changes,
                                      const std::string& input) const {
  const auto run = [&] {
    return FlashProcess(args, Environment(changes), ErrorOutput::Pipe, program_, input).Wait();
  };
  if (backend_ == FlashBackend::Native) return run();
  return WithUnixLineEnds(AgainIfWineDidNotStartIt(run));
}

std::unique_ptr<FlashProcess> FlashRunner::Start(const std::vector<std::string>& args,
                                                 const EnvironmentChanges& changes,
                                                 ErrorOutput errorOutput) const {
  return std::make_unique<FlashProcess>(args, Environment(changes), errorOutput, program_);
}

FlashResult WithUnixLineEnds(FlashResult result) {
  result.out = UnixLineEnds(std::move(result.out));
  result.err = UnixLineEnds(std::move(result.err));
  return result;
}
