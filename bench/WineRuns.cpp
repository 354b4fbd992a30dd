#include "bench/WineRuns.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "bench/WindowInput.h"
#include "sim/KelvarnSim.h"
#include "testkit/ProbeWire.h"
#include "testkit/Probe.h"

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
  SideTask program([&] {
    answer = probe.Call("program");
    if (answer == "ok") answer = ProbeHexDecode(probe.Call("get 3"));
  });

  const std::string log = programs.workDir + "/loader-wine.log";
  try {
    return TimeTransfer(sim, SenderName(Sender::LoaderWine), payload, paced,
                        ProgramPreambleBytes(config), LoaderFill, log, [&] {
                          program.Join();
                          SenderEnd end;
                          end.ended = program.Failure().empty();
                          end.status = answer == "Programming done" ? 0 : 1;
                          return end;
                        });
  } catch (const std::runtime_error& error) {
    program.Join();
    throw std::runtime_error(std::string(error.what()) + "\n  the probe: " + program.Failure() +
                             answer +
                             "\n  the device got: " + ProbeHexEncode(sim.Received().substr(0, 64)));
  }
}

TransferRun RunWineWindowTransfer(const Programs& programs, const Payload& payload, bool paced) {
  for (const std::string& missing : {WineMissing(), XInputMissing()}) {
    if (!missing.empty())
      throw std::runtime_error(missing + " (or leave the windows out: --window-sizes none)");
  }
  if (programs.display.empty()) throw std::logic_error("no X display for the window");
  SimConfig config;
  config.delays.clear();
  config.paced = paced;
  KelvarnSim sim(config);

  // A wineserver of this display's: one left by another display would keep the window off it.
  EndWineServer();
  struct EndServer {
    ~EndServer() { EndWineServer(); }
  } endServer;
  ProbeOptions options;
  options.backend = ProbeBackend::Wine;
  for (ComPort port = 1; port <= ComPortCount; ++port) options.ports[port] = "";
  options.ports[1] = sim.SlavePath();
  options.environment = {{"DISPLAY", programs.display}, {"KELVARN_BOOT_CODE", config.bootCode}};
  options.windowsProgram = DriverExe();
  options.callLimit = ProgramLimit;
  Probe driver(std::move(options));
  Expect("fonts", driver.Call("fonts " + WindowsPath(WineFonts)).substr(0, 2), "ok");
  Expect("dpi", driver.Call("dpi 96"), "ok");
  Expect("start", driver.Call("start " + WindowsPath(LoaderExe())), "ok");
  Expect("the file name", driver.Call("settext Edit2 " + ProbeHexEncode(WindowsPath(payload.path))),
         "ok");
  const auto click = [&](const std::string& name) {
    std::istringstream at(driver.Call("screen " + name));
    int x = 0;
    int y = 0;
    if (!(at >> x >> y)) throw std::runtime_error("no place on the screen for " + name);
    ClickAt(programs.display, x, y);
  };
  click("COM1");
  // The click reaches the window through X and Wine in its own time; Program is enabled
  // once the pick has run.
  const Clock::time_point pickLimit = Clock::now() + std::chrono::seconds(10);
  while (driver.Call("check COM1") != "1") {
    if (Clock::now() > pickLimit) throw std::runtime_error("the click on COM1 did not pick it");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  SideTask program([&] { click("Button3"); });
  const std::string log = programs.workDir + "/window-wine.log";
  try {
    return TimeTransfer(sim, SenderName(Sender::WindowWine), payload, paced,
                        ProgramPreambleBytes(config), LoaderFill, log, [&] {
                          program.Join();
                          SenderEnd end;
                          if (!program.Failure().empty()) return end;
                          // The window answers once the operation has returned.
                          const std::string edit3 = driver.Call("control Edit3");
                          const std::string done = " " + ProbeHexEncode("Programming done");
                          end.ended = true;
                          end.status = edit3.size() > done.size() &&
                                               edit3.compare(edit3.size() - done.size(),
                                                             done.size(), done) == 0
                                           ? 0
                                           : 1;
                          return end;
                        });
  } catch (const std::runtime_error& error) {
    program.Join();
    throw std::runtime_error(std::string(error.what()) + "\n  the input: " + program.Failure() +
                             "\n  the device got: " + ProbeHexEncode(sim.Received().substr(0, 64)));
  }
}

WineWindowStarts::WineWindowStarts() {
  if (const std::string missing = WineMissing(); !missing.empty())
    throw std::runtime_error(missing);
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
