// kelvarn-flash as the native build runs it, or the Windows build's kelvarn-flash.exe under
// Wine in the harness's prefix (testkit/Probe.h), where the device is on a COM port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/SerialCom.h"
#include "tests/cli/FlashProcess.h"

enum class FlashBackend { Native, Wine };

std::string FlashBackendName(FlashBackend backend);

class FlashRunner {
 public:
  // Under Wine this makes the prefix ready; throws std::runtime_error when it cannot.
  explicit FlashRunner(FlashBackend backend);

  FlashBackend backend() const { return backend_; }
  // The PORT argument for a device on a pseudo-terminal: natively its path; under Wine
  // COMn, after pointing the prefix's COMn at it.
  std::string AttachPort(ComPort n, const std::string& ptyPath) const;
  // What the program is given for a Unix path.
  std::string PathArgument(const std::string& unixPath) const;
  // The environment of a run on top of `changes`: Wine's variables under Wine.
  EnvironmentChanges Environment(EnvironmentChanges changes) const;

  FlashResult Run(const std::vector<std::string>& args, const EnvironmentChanges& changes) const;
  // The same with `input` as standard input, a pipe.
  FlashResult RunWithInput(const std::vector<std::string>& args, const EnvironmentChanges& changes,
                           const std::string& input) const;
  std::unique_ptr<FlashProcess> Start(const std::vector<std::string>& args,
                                      const EnvironmentChanges& changes,
                                      ErrorOutput errorOutput = ErrorOutput::Pipe) const;

 private:
  FlashBackend backend_;
  std::vector<std::string> program_;  // empty: the native build
};

// The output as a POSIX program writes it: the CR LF line ends of the Windows runtime
// become LF.
FlashResult WithUnixLineEnds(FlashResult result);
