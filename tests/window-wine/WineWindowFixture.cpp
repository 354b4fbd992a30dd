#include "tests/window-wine/WineWindowFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/probe/ProbeCommands.h"
#include "testkit/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// Where Debian's fonts-wine keeps Wine's own fonts.
constexpr const char* WineFonts = "/usr/share/wine/fonts";

// Ends the prefix's wineserver, and with it the desktop process that belongs to an X
// display: each test brings its own display, and a server left by a program run without
// one (the installer tests share the prefix) would keep the window from ever showing.
void EndWineServer() {
  LaunchPlan plan;
  plan.argv = {"/usr/lib/wine/wineserver", "-k"};
  plan.environment = {{"WINEPREFIX", WinePrefixPath()}};
  ChildProcess server(plan);
  static_cast<void>(server.Wait(std::chrono::seconds(60)));
}

}  // namespace

SimConfig WineWindowTest::QuickDevice() {
  SimConfig config;
  config.bootCode = WineWindowBootCode;
  config.delays.clear();
  return config;
}

std::string WineWindowTest::WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

KelvarnSim& WineWindowTest::Device(ComPort port, SimConfig config) {
  auto& slot = devices[port];
  slot = std::make_unique<KelvarnSim>(std::move(config));
  return *slot;
}

void WineWindowTest::Attach(ComPort port, KelvarnSim& sim) { PointWinePort(port, sim.SlavePath()); }

void WineWindowTest::Start(int dpi) {
  const std::string build = WindowsBuildDir();
  ASSERT_FALSE(build.empty()) << "the Windows build is not known (-DKELVARN_WINDOWS_BUILD)";
  const std::string exe = build + "/app/kelvarn-loader.exe";
  const std::string program = build + "/tests/window-wine/kelvarn-window-driver.exe";
  ASSERT_TRUE(fs::exists(exe)) << "no " << exe << ": build the Windows tree first";
  ASSERT_TRUE(fs::exists(program)) << "no " << program;
  ASSERT_TRUE(fs::exists(fs::path(WineFonts) / "marlett.ttf"))
      << "Wine's fonts are missing (package fonts-wine)";

  EndWineServer();
  display = std::make_unique<XDisplay>();
  ProbeOptions options;
  options.backend = ProbeBackend::Wine;
  // Every port the test names no device for has none.
  for (ComPort port = 1; port <= ComPortCount; ++port) options.ports[port] = "";
  for (const auto& [port, sim] : devices) options.ports[port] = sim->SlavePath();
  options.environment = {{"DISPLAY", display->Name()}};
  if (bootCodeInEnvironment)
    options.environment.emplace_back("KELVARN_BOOT_CODE", WineWindowBootCode);
  options.windowsProgram = program;
  driver = std::make_unique<Probe>(std::move(options));
  ASSERT_EQ(Call("fonts " + WindowsPath(WineFonts)).substr(0, 2), "ok");
  // Set every time: the prefix is shared, and another test may have left another value.
  ASSERT_EQ(Call("dpi " + std::to_string(dpi)), "ok");
  // Wine now and then fails a CreateProcess with ERROR_INTERNAL_ERROR (1359) on a busy
  // machine before the process exists; starting it again is what a user would do.
  std::string started = Call("start " + WindowsPath(exe));
  if (started == "error CreateProcess 1359") started = Call("start " + WindowsPath(exe));
  ASSERT_EQ(started, "ok");
}

void WineWindowTest::TearDown() {
  driver.reset();  // the driver ends the loader if it still runs
  EndWineServer();
  display.reset();
  devices.clear();
}

std::string WineWindowTest::Call(const std::string& line) {
  if (driver == nullptr) {
    ADD_FAILURE() << "the loader was not started";
    return "";
  }
  return driver->Call(line);
}

ControlState WineWindowTest::Control(const std::string& name) {
  ControlState state;
  std::istringstream in(Call("control " + name));
  int enabled = 0;
  int readOnly = 0;
  int visible = 0;
  std::string text;
  in >> state.kind >> state.left >> state.top >> state.width >> state.height >> enabled >>
      readOnly >> visible >> text;
  EXPECT_FALSE(in.fail()) << "control " << name;
  state.enabled = enabled != 0;
  state.readOnly = readOnly != 0;
  state.visible = visible != 0;
  state.text = ProbeHexDecode(text);
  return state;
}

BoxState WineWindowTest::Box(int waitMs) {
  BoxState box;
  const std::string line = Call("box " + std::to_string(waitMs));
  if (line == "none") return box;
  std::istringstream in(line);
  std::string title;
  std::string text;
  std::string buttons;
  in >> title >> text >> buttons >> box.offCentreX >> box.offCentreY;
  EXPECT_FALSE(in.fail()) << line;
  box.shown = true;
  box.title = ProbeHexDecode(title);
  box.text = ProbeHexDecode(text);
  box.buttons = ProbeHexDecode(buttons);
  return box;
}

BarState WineWindowTest::Bar() {
  BarState bar;
  std::istringstream in(Call("bar"));
  in >> bar.low >> bar.high >> bar.position;
  return bar;
}

void WineWindowTest::SetText(const std::string& name, const std::string& text) {
  ASSERT_EQ(Call("settext " + name + " " + ProbeHexEncode(text)), "ok");
}

void WineWindowTest::Shot(const std::string& what, const std::string& file) {
  const std::string path = std::string(KELVARN_WINDOW_SHOTS) + "/" + file;
  EXPECT_EQ(Call("shot " + what + " " + WindowsPath(path)), "ok") << path;
}
