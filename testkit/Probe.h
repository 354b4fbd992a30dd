// A kelvarn-probe child for a test or the bench: the native build, or the Windows build
// under Wine, talked to line by line over pipes (tests/probe/ProbeCommands.h lists the
// commands, testkit/ProbeWire.h how their bytes are written).
//
// The Windows build runs in one Wine prefix shared by every test process of the build tree
// (made once, slow: wineboot takes seconds), with its wineserver kept alive between probes
// so that each probe starts quickly. In that prefix COM1..COM8 are fixed in the registry
// (HKLM\Software\Wine\Ports) to links of our own, $WINEPREFIX/kelvarn-ports/comN, and a probe
// points those links at its devices: Wine would otherwise renumber its ports after the
// machine's /dev/ttyS* whenever its device manager starts. Tests that use the prefix must not
// run at the same time (ctest RESOURCE_LOCK kelvarn_wine_prefix).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serial/SerialCom.h"

class ChildProcess;

enum class ProbeBackend { Native, Wine };

std::string ProbeBackendName(ProbeBackend backend);

struct ProbeOptions {
  ProbeBackend backend = ProbeBackend::Native;
  // What each port stands for: a device path, or empty for "no device there".
  std::map<ComPort, std::string> ports;
  // More variables for the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // How long one command may take before the probe counts as hung; zero: the backend's
  // own generous limit (Wine's first start in a prefix takes seconds).
  std::chrono::milliseconds callLimit{0};
  // Wine only: another line-driven Windows program of the build to run instead of
  // kelvarn-probe.exe (its path on this machine).
  std::string windowsProgram;
};

class Probe {
 public:
  // Starts the child. Throws std::runtime_error with the reason when the backend cannot
  // run (the Windows build was not made, Wine is missing, the prefix cannot be made).
  explicit Probe(ProbeOptions options);
  ~Probe();  // asks the child to quit, and kills it if it does not
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Sends one command and returns its result line. Throws std::runtime_error when the
  // child does not answer in time or has died, with the end of its error output.
  std::string Call(const std::string& line);

  ProbeBackend backend() const { return backend_; }

 private:
  void Stop();
  std::string ErrorOutput() const;

  ProbeBackend backend_;
  std::chrono::milliseconds callLimit_;
  std::unique_ptr<ChildProcess> child_;  // its input and output are our pipes
  std::string pending_;                  // bytes read past the last result line
  std::string logPath_;                  // the child's stderr
};

// Points the Wine prefix's DOS device `dosName` (such as "com12", a port outside the eight
// that are pinned) straight at a Unix device, making the prefix ready first. Throws as
// Probe does when Wine cannot run.
void PointWineDevice(const std::string& dosName, const std::string& target);

// Points the prefix's pinned COMn (1..8) at a Unix device, or at nothing for an empty
// path, making the prefix ready first.
void PointWinePort(ComPort port, const std::string& target);

// Running another Windows program in the prefix: the Wine loader, the variables to set
// (DISPLAY and WAYLAND_DISPLAY are to be removed), and a Unix path as Windows names it.
std::string WineLoaderPath();
std::string WinePrefixPath();
std::map<std::string, std::string> WineVariables();
std::string WineWindowsPath(const std::string& unixPath);
// Ends the prefix's server, which writes the registry (and with it Wine's credentials) out
// to the prefix's files; false when it did not end within a minute.
bool FlushWinePrefix();
// Runs a Windows program (its path and arguments) in the prefix to its end, its output
// going to the prefix's log; its exit status, or -1 when it ran past `limit`. The first
// program of a session starts Wine's services, which hold on to the program's output:
// run one this way before a program whose output is read to its end.
int RunWineProgram(const std::vector<std::string>& argv,
                   std::chrono::seconds limit = std::chrono::seconds(300));

// Where the probe executables of this build are (may not exist).
std::string NativeProbePath();
std::string WindowsProbePath();

// Why the Windows build's probe cannot be started here, with the command that makes it;
// empty when it is there.
std::string WindowsBuildMissing();

// The MinGW build tree, empty when it is not known.
std::string WindowsBuildDir();
