#include "bench/WineRuns.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "sim/KelvarnSim.h"
#include "tests/probe/ProbeCommands.h"
#include "tests/support/Probe.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The probe's own limit per command would do, but a paced megabyte needs its time.
constexpr std::chrono::milliseconds ProgramLimit{300'000};
constexpr char LoaderFill = '\xFF';

std::string Setting(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string WindowsBuild() { return Setting("KELVARN_WINDOWS_BUILD", KELVARN_WINDOWS_BUILD); }
std::string PrefixPath() { return Setting("KELVARN_WINE_PREFIX", KELVARN_WINE_PREFIX_DEFAULT); }
std::string LoaderExe() { return WindowsBuild() + "/app/kelvarn-loader.exe"; }
std::string DriverExe() { return WindowsBuild() + "/tests/window-wine/kelvarn-window-driver.exe"; }

// Debian's fonts-wine: the window's classic fonts.
constexpr const char* WineFonts = "/usr/share/wine/fonts";

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// Ends the prefix's wineserver and with it whatever display its desktop was tied to.
void EndWineServer() {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::setenv("WINEPREFIX", PrefixPath().c_str(), 1);
    ::execl(KELVARN_WINESERVER, "wineserver", "-k", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
}

void Expect(const std::string& what, const std::string& got, const std::string& wanted) {
  if (got != wanted) throw std::runtime_error(what + ": \"" + got + "\", not \"" + wanted + "\"");
}

}  // namespace

std::string WineMissing() {
  if (const std::string missing = WindowsBuildMissing(); !missing.empty()) return missing;
  for (const std::string& exe : {LoaderExe(), DriverExe()}) {
    if (!fs::exists(exe)) return "no " + exe + " in the Windows build";
  }
  return {};
}

TransferRun RunWineTransfer(const Programs& programs, const Payload& payload, bool paced) {
  if (const std::string missing = WineMissing(); !missing.empty()) {
    throw std::runtime_error(missing + " (or leave Wine out: --wine-sizes none)");
  }
  SimConfig config;
  config.delays.clear();
  config.paced = paced;
  KelvarnSim sim(config);

  ProbeOptions options;
  options.backend = ProbeBackend::Wine;
  for (ComPort port = 1; port <= ComPortCount; ++port) options.ports[port] = "";
  options.ports[1] = sim.SlavePath();
  options.environment = {{"KELVARN_BOOT_CODE", config.bootCode}};
  options.callLimit = ProgramLimit;
  Probe probe(std::move(options));
  Expect("open COM1 under Wine", probe.Call("open 1 115200,n,8,1"), "true");
  Expect("the port pick", probe.Call("select 0"), "ok");
  Expect("the file name", probe.Call("field 2 " + ProbeHexEncode(WindowsPath(payload.path))), "ok");

  // The operation runs in the probe; this side watches the device.
  std::string answer;
  std::string failure;
  std::thread program([&] {
    try {
      answer = probe.Call("program");
      if (answer == "ok") answer = ProbeHexDecode(probe.Call("get 3"));
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{program};

  const std::string log = programs.workDir + "/loader-wine.log";
  try {
    return TimeTransfer(sim, SenderName(Sender::LoaderWine), payload, paced,
                        ("IV " + config.bootCode + "\r$E\r$P\r").size(), LoaderFill, log, [&] {
                          program.join();
                          SenderEnd end;
                          end.ended = failure.empty();
                          end.status = answer == "Programming done" ? 0 : 1;
                          return end;
                        });
  } catch (const std::runtime_error& error) {
    if (program.joinable()) program.join();
    throw std::runtime_error(std::string(error.what()) + "\n  the probe: " + failure + answer +
                             "\n  the device got: " + ProbeHexEncode(sim.Received().substr(0, 64)));
  }
}

WineWindowStarts::WineWindowStarts() {
  if (const std::string missing = WineMissing(); !missing.empty()) throw std::runtime_error(missing);
  if (!fs::exists(fs::path(WineFonts) / "marlett.ttf")) {
    throw std::runtime_error("Wine's fonts are missing (package fonts-wine)");
  }
  EndWineServer();  // one that serves no display, or another one
  display_ = std::make_unique<XDisplay>();
}

WineWindowStarts::~WineWindowStarts() {
  EndWineServer();
  display_.reset();
}

double WineWindowStarts::Next() {
  ProbeOptions options;
  options.backend = ProbeBackend::Wine;
  for (ComPort port = 1; port <= ComPortCount; ++port) options.ports[port] = "";
  options.environment = {{"DISPLAY", display_->Name()}};
  options.windowsProgram = DriverExe();
  Probe driver(std::move(options));
  Expect("fonts", driver.Call("fonts " + WindowsPath(WineFonts)).substr(0, 2), "ok");
  Expect("dpi", driver.Call("dpi 96"), "ok");
  const Clock::time_point launched = Clock::now();
  Expect("start", driver.Call("start " + WindowsPath(LoaderExe())), "ok");
  return std::chrono::duration<double>(Clock::now() - launched).count();
}
