#include "testkit/Probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testkit/ChildProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds NativeCallLimit{30'000};
// Wine's first start in a prefix (its services, the device manager) can take many seconds.
constexpr std::chrono::milliseconds WineCallLimit{120'000};
constexpr std::chrono::seconds PrefixMakingLimit{600};
// How long the wineserver outlives its last client: long enough to carry it from one test
// process to the next, short enough to go away soon after the run.
constexpr const char* WineServerPersistence = "-p60";

std::runtime_error Failure(const std::string& what) { return std::runtime_error(what); }

std::string Setting(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string WineProgram() { return Setting("KELVARN_WINE", "/usr/lib/wine/wine64"); }
std::string WineServerProgram() {
  return Setting("KELVARN_WINESERVER", "/usr/lib/wine/wineserver");
}
std::string PrefixPath() { return Setting("KELVARN_WINE_PREFIX", KELVARN_WINE_PREFIX_DEFAULT); }

// A path that names no device and never will.
std::string NoDevicePath(ComPort port) {
  return "/dev/kelvarn-no-device-com" + std::to_string(port);
}

using Environment = std::map<std::string, std::string>;

Environment CurrentEnvironment() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

Environment WineEnvironment() {
  Environment environment = CurrentEnvironment();
  // Headless: no window may open, whatever display the test run has.
  environment.erase("DISPLAY");
  environment.erase("WAYLAND_DISPLAY");
  environment["WINEPREFIX"] = PrefixPath();
  environment["WINEDEBUG"] = "-all";
  environment["WINESERVER"] = WineServerProgram();
  // No Mono or Gecko installers, no menu entries on the host.
  environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
  return environment;
}

// A start of the program with exactly this environment. The child holds none of the test's
// pseudo-terminals or pipes (ChildProcess closes every other descriptor).
LaunchPlan PlanFor(const std::vector<std::string>& argv, const Environment& environment) {
  LaunchPlan plan;
  plan.argv = argv;
  for (const auto& [name, value] : CurrentEnvironment()) {
    if (environment.count(name) == 0) plan.removed.push_back(name);
  }
  plan.environment.assign(environment.begin(), environment.end());
  return plan;
}

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure("open " + path + ": " + std::strerror(errno));
  return fd;
}

// Runs a program to its end, its output going to `log`; its exit status, or -1 when it was
// killed for running past `limit`.
int RunToEnd(const std::vector<std::string>& argv, const Environment& environment,
             const std::string& log, std::chrono::seconds limit) {
  LaunchPlan plan = PlanFor(argv, environment);
  plan.output = ChildStream::Appending(log);
  plan.errors = ChildStream::SameAsOutput();
  ChildProcess child(plan);
  const std::optional<ChildExit> exit = child.Wait(limit);
  if (!exit) return -1;  // killed as `child` goes
  return exit->signalled ? -1 : exit->status;
}

std::string Tail(const std::string& path, std::size_t size = 2000) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::string all = text.str();
  return all.size() > size ? all.substr(all.size() - size) : all;
}

// Points `link` at `target` in one step, so that no reader ever sees it missing.
void ReplaceLink(const fs::path& link, const std::string& target) {
  const fs::path fresh = link.string() + ".new";
  std::error_code ignored;
  fs::remove(fresh, ignored);
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

// Windows sees the Unix root as drive Z:.
std::string WindowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void MakePrefix(const fs::path& prefix) {
  std::error_code ignored;
  fs::remove_all(prefix, ignored);
  const Environment environment = WineEnvironment();
  const std::string log = prefix.string() + ".log";
  const auto failed = [&](const std::string& step) {
    return Failure("making the Wine prefix " + prefix.string() + ": " + step + " failed; " + log +
                   " ends with:\n" + Tail(log));
  };

  if (RunToEnd({WineProgram(), "wineboot", "-i"}, environment, log, PrefixMakingLimit) != 0) {
    throw failed("wineboot -i");
  }

  // COM1..COM8 are ours: without these entries Wine numbers its ports after whatever
  // /dev/ttyS* the machine has, every time its device manager starts.
  const fs::path ports = prefix / "kelvarn-ports";
  fs::create_directories(ports);
  const fs::path registry = prefix / "kelvarn-ports.reg";
  {
    std::ofstream file(registry, std::ios::binary);
    file << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
    for (ComPort port = 1; port <= ComPortCount; ++port) {
      file << "\"COM" << int{port} << "\"=\"" << (ports / ("com" + std::to_string(port))).string()
           << "\"\r\n";
    }
  }
  if (RunToEnd({WineProgram(), "reg", "import", WindowsPath(registry.string())}, environment, log,
               PrefixMakingLimit) != 0) {
    throw failed("reg import");
  }
  // Let the server write the registry out before anyone trusts the prefix.
  if (RunToEnd({WineServerProgram(), "-w"}, environment, log, PrefixMakingLimit) != 0) {
    throw failed("wineserver -w");
  }
  std::ifstream system(prefix / "system.reg");
  std::stringstream saved;
  saved << system.rdbuf();
  if (saved.str().find((ports / "com1").string()) == std::string::npos) {
    throw failed("the port entries did not reach system.reg");
  }
  std::ofstream(prefix / "kelvarn-ready") << "made by the Kelvarn tests\n";
}

// Once per test process: the prefix exists (made by whichever process came first), its
// port links are cleared, and a wineserver is running that outlives each probe.
void PreparePrefix() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    try {
      if (::access(WineProgram().c_str(), X_OK) != 0) {
        throw Failure("Wine is not installed: no " + WineProgram() + " (package wine64)");
      }
      const fs::path prefix = PrefixPath();
      fs::create_directories(prefix.parent_path());
      const int lock = OpenOrThrow(prefix.string() + ".lock", O_RDWR | O_CREAT);
      struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
      } unlock{lock};
      while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) throw Failure(std::string("flock: ") + std::strerror(errno));
      }
      if (!fs::exists(prefix / "kelvarn-ready")) MakePrefix(prefix);

      const fs::path ports = prefix / "kelvarn-ports";
      fs::create_directories(ports);
      for (ComPort port = 1; port <= ComPortCount; ++port) {
        const std::string name = "com" + std::to_string(port);
        std::error_code ignored;
        fs::remove(ports / name, ignored);
        ReplaceLink(prefix / "dosdevices" / name, (ports / name).string());
      }
      // 0: started; 2: one is running already.
      const int started = RunToEnd({WineServerProgram(), WineServerPersistence}, WineEnvironment(),
                                   prefix.string() + ".log", std::chrono::seconds(60));
      if (started != 0 && started != 2) throw Failure("wineserver did not start");
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!failure.empty()) throw Failure(failure);
}

void IgnoreBrokenPipes() {
  static std::once_flag once;
  // A probe that died must show up as a failed Call, not kill the test with SIGPIPE.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

void PointWineDevice(const std::string& dosName, const std::string& target) {
  PreparePrefix();
  ReplaceLink(fs::path(PrefixPath()) / "dosdevices" / dosName, target);
}

void PointWinePort(ComPort port, const std::string& target) {
  PreparePrefix();
  const fs::path link = fs::path(PrefixPath()) / "kelvarn-ports" / ("com" + std::to_string(port));
  if (target.empty()) {
    std::error_code ignored;
    fs::remove(link, ignored);
  } else {
    ReplaceLink(link, target);
  }
}

std::string WineLoaderPath() { return WineProgram(); }
std::string WinePrefixPath() { return PrefixPath(); }

std::map<std::string, std::string> WineVariables() {
  const Environment all = WineEnvironment();
  std::map<std::string, std::string> ours;
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER", "WINEDLLOVERRIDES"}) {
    ours[name] = all.at(name);
  }
  return ours;
}

std::string WineWindowsPath(const std::string& unixPath) { return WindowsPath(unixPath); }

bool FlushWinePrefix() {
  const Environment environment = WineEnvironment();
  return RunToEnd({environment.at("WINESERVER"), "-k"}, environment, PrefixPath() + ".log",
                  std::chrono::seconds(60)) != -1;
}

int RunWineProgram(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  PreparePrefix();
  std::vector<std::string> command = {WineProgram()};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunToEnd(command, WineEnvironment(), PrefixPath() + ".log", limit);
}

std::string ProbeBackendName(ProbeBackend backend) {
  return backend == ProbeBackend::Native ? "Native" : "Wine";
}

std::string NativeProbePath() { return KELVARN_NATIVE_PROBE; }

std::string WindowsBuildDir() { return Setting("KELVARN_WINDOWS_BUILD", KELVARN_WINDOWS_BUILD); }

std::string WindowsProbePath() {
  const std::string build = WindowsBuildDir();
  if (build.empty()) return {};
  return build + "/tests/probe/kelvarn-probe.exe";
}

std::string WindowsBuildMissing() {
  static constexpr const char* HowToMake =
      "scripts/build makes it and configures build/linux for it; by hand: cmake -S . -B "
      "build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake && cmake --build "
      "build/windows, then configure this tree with -DKELVARN_WINDOWS_BUILD=<that build/windows>";
  const std::string exe = WindowsProbePath();
  if (exe.empty()) {
    return std::string("the Windows build is not known (KELVARN_WINDOWS_BUILD is empty): ") +
           HowToMake;
  }
  if (!fs::exists(exe)) return "the Windows build has no " + exe + ": " + HowToMake;
  return {};
}

Probe::Probe(ProbeOptions options)
    : backend_(options.backend),
      callLimit_(options.callLimit.count() > 0           ? options.callLimit
                 : options.backend == ProbeBackend::Wine ? WineCallLimit
                                                         : NativeCallLimit) {
  IgnoreBrokenPipes();
  std::vector<std::string> argv;
  Environment environment;
  if (backend_ == ProbeBackend::Native) {
    argv = {NativeProbePath()};
    environment = CurrentEnvironment();
    // Never the machine's own /dev/ttyS*: every port the test did not name has no device.
    for (ComPort port = 1; port <= ComPortCount; ++port) {
      const auto given = options.ports.find(port);
      const bool named = given != options.ports.end() && !given->second.empty();
      environment["KELVARN_COM" + std::to_string(port)] =
          named ? given->second : NoDevicePath(port);
    }
  } else {
    if (const std::string missing = WindowsBuildMissing(); !missing.empty()) throw Failure(missing);
    const std::string exe =
        options.windowsProgram.empty() ? WindowsProbePath() : options.windowsProgram;
    if (!fs::exists(exe))
      throw Failure("no " + exe + ": build the Windows tree first (scripts/build)");
    PreparePrefix();
    const fs::path ports = fs::path(PrefixPath()) / "kelvarn-ports";
    for (const auto& [port, path] : options.ports) {
      const fs::path link = ports / ("com" + std::to_string(port));
      if (path.empty()) {
        std::error_code ignored;
        fs::remove(link, ignored);
      } else {
        ReplaceLink(link, path);
      }
    }
    argv = {WineProgram(), exe};
    environment = WineEnvironment();
  }
  for (const auto& [name, value] : options.environment) environment[name] = value;

  std::string logPattern = (fs::temp_directory_path() / "kelvarn-probe-XXXXXX").string();
  const int log = ::mkstemp(logPattern.data());
  if (log < 0) throw Failure(std::string("mkstemp: ") + std::strerror(errno));
  ::close(log);
  logPath_ = logPattern;

  LaunchPlan plan = PlanFor(argv, environment);
  plan.input = ChildStream::Pipe();
  plan.output = ChildStream::Pipe();
  plan.errors = logPath_;
  child_ = std::make_unique<ChildProcess>(plan);
}

Probe::~Probe() {
  Stop();
  std::error_code ignored;
  fs::remove(logPath_, ignored);
}

void Probe::Stop() {
  if (!child_) return;
  static const char quit[] = "quit\n";
  if (::write(child_->InputFd(), quit, sizeof quit - 1) < 0) {
    // Gone already: the wait below finds that out.
  }
  child_->CloseInput();
  static_cast<void>(child_->Wait(std::chrono::seconds(5)));
  child_.reset();  // killed, if it did not end
}

std::string Probe::ErrorOutput() const {
  const std::string tail = Tail(logPath_);
  return tail.empty() ? "(no error output)" : "its error output ends with:\n" + tail;
}

std::string Probe::Call(const std::string& line) {
  const std::string who = ProbeBackendName(backend_) + " probe";
  if (!child_) throw Failure(who + " is not running");
  const std::string out = line + "\n";
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t put = ::write(child_->InputFd(), out.data() + sent, out.size() - sent);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw Failure(who + " no longer reads (\"" + line + "\"); " + ErrorOutput());
    }
    sent += static_cast<std::size_t>(put);
  }

  const auto deadline = Clock::now() + callLimit_;
  while (true) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string result = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // The Windows build's runtime may write CR LF.
      if (!result.empty() && result.back() == '\r') result.pop_back();
      return result;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw Failure(who + " did not answer \"" + line + "\" within " +
                    std::to_string(callLimit_.count()) + " ms; " + ErrorOutput());
    }
    pollfd waiting{child_->OutputFd(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw Failure(who + ": poll: " + std::strerror(errno));
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(child_->OutputFd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw Failure(who + " ended while answering \"" + line + "\"; " + ErrorOutput());
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}
