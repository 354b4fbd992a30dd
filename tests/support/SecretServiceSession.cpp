#include "tests/support/SecretServiceSession.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "testkit/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// Not a secret of anyone's: it only opens the keyring this test made.
constexpr const char* KeyringPassword = "kelvarn-test-keyring";

// A session bus that lets every client talk to every other, and starts nothing itself.
std::string BusConfig(const fs::path& socketFolder) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         socketFolder.string() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// Where the silent service writes down the calls it swallowed.
fs::path SilentCallsPath(const fs::path& folder) { return folder / "silent-calls.txt"; }

}  // namespace

SecretServiceSession::SecretServiceSession(Service service) {
  static bool made = false;
  if (made) {
    throw std::runtime_error(
        "one D-Bus session per test process: GLib still talks to the first; run the cases one "
        "by one (ctest does)");
  }
  made = true;
  const fs::path runtime = folder_.path() / "run";
  const fs::path home = folder_.path() / "home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path config = folder_.path() / "session.conf";
  std::ofstream(config) << BusConfig(runtime);

  LaunchPlan bus;
  bus.argv = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"};
  bus.output = ChildStream::Pipe();
  bus.errors = (folder_.path() / "dbus-daemon.log").string();
  bus_ = std::make_unique<ChildProcess>(bus);
  address_ = bus_->OutputLine(std::chrono::seconds(30));
  if (address_.rfind("unix:", 0) != 0) throw std::runtime_error("dbus-daemon gave no address");

  const std::map<std::string, std::string> variables = {
      {"DBUS_SESSION_BUS_ADDRESS", address_},
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
  };
  for (const auto& [name, value] : variables) {
    const char* before = std::getenv(name.c_str());
    saved_[name] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  if (service == Service::None) return;
  if (service == Service::Silent) {
    LaunchPlan silent;
    silent.argv = {KELVARN_SILENT_SECRETS_PATH};
    silent.output = SilentCallsPath(folder_.path()).string();
    silent.errors = (folder_.path() / "silent.log").string();
    keyring_ = std::make_unique<ChildProcess>(silent);
    WaitForService();
    return;
  }

  LaunchPlan keyring;
  // --unlock makes the login keyring with the password on standard input when there is none.
  keyring.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  keyring.input = ChildStream::Pipe();
  keyring.output = (folder_.path() / "keyring.out").string();
  keyring.errors = (folder_.path() / "keyring.log").string();
  keyring_ = std::make_unique<ChildProcess>(keyring);
  const std::string password = KeyringPassword;
  if (::write(keyring_->InputFd(), password.data(), password.size()) !=
      static_cast<ssize_t>(password.size())) {
    throw std::runtime_error("gnome-keyring-daemon did not take its password");
  }
  keyring_->CloseInput();
  WaitForService();
}

SecretServiceSession::~SecretServiceSession() {
  if (keyring_) keyring_->Terminate();
  keyring_.reset();
  if (bus_) bus_->Terminate();
  bus_.reset();
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

std::map<std::string, std::optional<std::string>> SecretServiceSession::Variables() const {
  std::map<std::string, std::optional<std::string>> variables;
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                           "XDG_CONFIG_HOME"}) {
    variables[name] = std::string(std::getenv(name));
  }
  return variables;
}

std::vector<std::string> SecretServiceSession::CallsReceived() const {
  std::vector<std::string> calls;
  std::istringstream lines(FileText(SilentCallsPath(folder_.path()).string()));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

// The daemon owns its name on the bus some moments after it started.
void SecretServiceSession::WaitForService() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    LaunchPlan ask;
    ask.argv = {"dbus-send",
                "--bus=" + address_,
                "--print-reply",
                "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner",
                "string:org.freedesktop.secrets"};
    ask.output = ChildStream::Pipe();
    ChildProcess query(ask);
    const ChildOutput reply = query.Collect(std::chrono::seconds(10));
    query.Wait(std::chrono::seconds(10));
    if (reply.out.find("boolean true") != std::string::npos) return;
    if (keyring_->Wait(std::chrono::milliseconds(0))) {
      throw std::runtime_error("the Secret Service ended at its start; see " +
                               folder_.path().string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("gnome-keyring-daemon did not take its name on the bus");
}
