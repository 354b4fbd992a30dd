// kelvarn-flash access-code set | clear | status, and program with the kept code: the native
// build against a real gnome-keyring-daemon, kelvarn-flash.exe under Wine against Wine's
// Credential Manager. The code goes in on standard input only, and comes out nowhere.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "device/AccessCodeStore.h"
#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "tests/store/StoreFixture.h"
#include "testkit/ChildProcess.h"
#include "testkit/Probe.h"
#include "tests/support/SecretServiceSession.h"

namespace {

class FlashAccessCodeTest : public FlashTest, public ::testing::WithParamInterface<FlashBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == FlashBackend::Native) session.emplace();
    runner.emplace(GetParam());
    // The prefix is shared with other tests: none of them may find a code of ours.
    Run({"access-code", "clear"});
  }
  void TearDown() override {
    if (runner) Run({"access-code", "clear"});
  }

  EnvironmentChanges Environment() const {
    EnvironmentChanges environment = FlashEnvironment();
    environment["KELVARN_BOOT_CODE"] = std::nullopt;
    if (session) {
      for (const auto& [name, value] : session->Variables()) environment[name] = value;
    }
    return environment;
  }

  // Every run's output goes through here, so that none can show the code unnoticed.
  FlashResult Keep(FlashResult result) {
    EXPECT_FALSE(result.hung);
    for (const char* digits : {StoredCode, OtherCode}) {
      EXPECT_EQ(result.out.find(digits), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find(digits), std::string::npos) << result.err;
    }
    return result;
  }
  FlashResult Run(const std::vector<std::string>& args) {
    return Keep(runner->Run(args, Environment()));
  }
  FlashResult Set(const std::string& input) {
    return Keep(runner->RunWithInput({"access-code", "set"}, Environment(), input));
  }
  FlashResult Program(EnvironmentChanges environment) {
    const std::string port = runner->AttachPort(1, Port());
    const std::string file =
        runner->PathArgument(files.File("firmware.bin", PatternBytes(3 * FirmwareBlock)));
    return Keep(runner->Run({"--port", port, "program", file}, environment));
  }
  std::string StoreName() const {
    return GetParam() == FlashBackend::Native ? "the Secret Service" : "Windows Credential Manager";
  }
  // Where the store keeps what it was given: the keyring's folder, or the Wine prefix with
  // its registry written out.
  std::filesystem::path StoreFiles() {
    if (session) return session->Folder();
    EXPECT_TRUE(FlushWinePrefix());
    return WinePrefixPath();
  }

  std::optional<SecretServiceSession> session;
  std::optional<FlashRunner> runner;
};

TEST_P(FlashAccessCodeTest, SetProgramStatusClear) {
  SimConfig config = QuickDevice();
  config.bootCode = StoredCode;
  Attach(config);

  FlashResult status = Run({"access-code", "status"});
  EXPECT_EQ(status.exitStatus, 2);
  EXPECT_EQ(status.out, "none\n");

  const FlashResult set = Set(std::string(StoredCode) + "\n");
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(set.out, "The access code is kept in " + StoreName() + ".\n");
  EXPECT_EQ(set.err, "");

  status = Run({"access-code", "status"});
  EXPECT_EQ(status.exitStatus, 0);
  EXPECT_EQ(status.out, "credential store: " + StoreName() + "\n");

  // The window's order: the environment first, the store after it.
  EnvironmentChanges environment = Environment();
  environment["KELVARN_BOOT_CODE"] = OtherCode;
  status = Keep(runner->Run({"access-code", "status"}, environment));
  EXPECT_EQ(status.out, "environment: KELVARN_BOOT_CODE\n");
  FlashResult program = Program(environment);
  EXPECT_EQ(program.exitStatus, 1);
  EXPECT_EQ(LastLine(program.err), "Can not start the boot loader");

  program = Program(Environment());
  EXPECT_EQ(program.exitStatus, 0) << program.err;
  EXPECT_NE(sim().Received().find(std::string("IV ") + StoredCode + "\r"), std::string::npos);

  const FlashResult clear = Run({"access-code", "clear"});
  EXPECT_EQ(clear.exitStatus, 0) << clear.err;
  EXPECT_EQ(clear.out, "The access code was removed from " + StoreName() + ".\n");
  EXPECT_EQ(Run({"access-code", "clear"}).out, "No access code was kept in " + StoreName() + ".\n");
  status = Run({"access-code", "status"});
  EXPECT_EQ(status.exitStatus, 2);
  EXPECT_EQ(status.out, "none\n");

  program = Program(Environment());
  EXPECT_EQ(program.exitStatus, 2);
  EXPECT_EQ(program.err,
            "Boot loader access code not set\n"
            "Keep it with \"kelvarn-flash access-code set\", or set KELVARN_BOOT_CODE to the six "
            "digits\n");

  const std::filesystem::path written = StoreFiles();
  EXPECT_EQ(FilesHolding(written, StoredCode), std::vector<std::string>());
  EXPECT_EQ(FilesHolding(files.path(), StoredCode), std::vector<std::string>());
}

// What set refuses keeps nothing.
TEST_P(FlashAccessCodeTest, SetRefusesAnythingButSixDigits) {
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {"", "No access code given: type it, or give it as one line on standard input\n"},
      {"48016\n", "The access code must be six digits; nothing was kept\n"},
      {"4801634\n", "The access code must be six digits; nothing was kept\n"},
      {"48016x\n", "The access code must be six digits; nothing was kept\n"},
      {" 480163\n", "The access code must be six digits; nothing was kept\n"},
  };
  for (const auto& c : cases) {
    const FlashResult set = Set(c.input);
    EXPECT_EQ(set.exitStatus, 2) << c.input;
    EXPECT_EQ(set.err, c.error) << c.input;
    EXPECT_EQ(set.out, "") << c.input;
  }
  EXPECT_EQ(Run({"access-code", "status"}).out, "none\n");
  // A line end of either kind ends the code.
  const FlashResult set = Set(std::string(OtherCode) + "\r\n");
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(Run({"access-code", "status"}).exitStatus, 0);
}

// A device that echoes its command lines sends the kept code back: the trace blanks the code
// the run sent, wherever it came from.
TEST_P(FlashAccessCodeTest, TraceBlanksTheKeptCodeADeviceEchoes) {
  SimConfig config = QuickDevice();
  config.bootCode = OtherCode;
  config.wrongCodeReply = std::string("IV ") + StoredCode;
  Attach(config);
  ASSERT_EQ(Set(std::string(StoredCode) + "\n").exitStatus, 0);
  const std::string trace = files.path() / "t.txt";

  const FlashResult program = Keep(runner->Run(
      {"--port", runner->AttachPort(1, Port()), "--trace", runner->PathArgument(trace), "program",
       runner->PathArgument(files.File("f.bin", PatternBytes(FirmwareBlock)))},
      Environment()));

  EXPECT_EQ(program.exitStatus, 1) << program.err;
  EXPECT_EQ(LastLine(program.err), "Can not start the boot loader");
  std::ifstream file(trace, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("IV ******."), std::string::npos) << text;
  EXPECT_EQ(text.find(StoredCode), std::string::npos) << text;
  EXPECT_EQ(FilesHolding(files.path(), StoredCode), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Builds, FlashAccessCodeTest,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// No Secret Service at all: set and clear fail with the reason, program says how else.
TEST(FlashWithoutStoreTest, SaysWhyAndHowElse) {
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_BOOT_CODE"] = std::nullopt;
  environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  environment["XDG_RUNTIME_DIR"] = std::nullopt;
  const std::string reason =
      "the Secret Service: there is no D-Bus session (DBUS_SESSION_BUS_ADDRESS is not set)";

  FlashResult result = FlashProcess({"access-code", "set"}, environment, ErrorOutput::Pipe, {},
                                    std::string(StoredCode) + "\n")
                           .Wait();
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(result.err, "The access code could not be kept: " + reason + "\n");
  result = RunFlashProcess({"access-code", "clear"}, environment);
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(result.err, "The access code could not be removed: " + reason + "\n");
  result = RunFlashProcess({"access-code", "status"}, environment);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "none\nThe credential store is not available: " + reason + "\n");

  TempDir files;
  KelvarnSim device(QuickDevice());
  result = RunFlashProcess({"--port", device.SlavePath(), "program",
                            files.File("firmware.bin", PatternBytes(FirmwareBlock))},
                           environment);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "Boot loader access code not set\n"
            "Set KELVARN_BOOT_CODE to the six digits (the credential store is not available: " +
                reason + ")\n");
  // Asked who it is, and nothing of the boot loader.
  EXPECT_EQ(device.Received(), "ID\rIV\r");
}

// A Secret Service that holds its name and answers nothing: every command ends, says so, and
// program asks the store once, its advice resting on that answer.
class FlashWithSilentStoreTest : public ::testing::Test {
 protected:
  FlashResult Run(const std::vector<std::string>& args,
                  const std::optional<std::string>& input = std::nullopt) {
    EnvironmentChanges environment = FlashEnvironment();
    environment["KELVARN_BOOT_CODE"] = std::nullopt;
    for (const auto& [name, value] : session.Variables()) environment[name] = value;
    // Below two of D-Bus's own 25 s time-outs, far above the store's limit: it catches a
    // wait on D-Bus, never a speed.
    return FlashProcess(args, environment, ErrorOutput::Pipe, {}, input)
        .Wait(std::chrono::seconds(45));
  }
  std::size_t Calls() const { return session.CallsReceived().size(); }

  static constexpr const char* Reason =
      "the Secret Service: the Secret Service did not answer in time";
  SecretServiceSession session{SecretServiceSession::Service::Silent};
};

TEST_F(FlashWithSilentStoreTest, AccessCodeCommandsEndSayingSo) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> input;
    int exitStatus;
    std::string out, err;
  } cases[] = {
      {{"access-code", "status"},
       std::nullopt,
       2,
       std::string("none\nThe credential store is not available: ") + Reason + "\n",
       ""},
      {{"access-code", "set"},
       std::string(StoredCode) + "\n",
       5,
       "",
       std::string("The access code could not be kept: ") + Reason + "\n"},
      {{"access-code", "clear"},
       std::nullopt,
       5,
       "",
       std::string("The access code could not be removed: ") + Reason + "\n"},
  };
  for (const auto& c : cases) {
    const std::size_t before = Calls();
    const FlashResult result = Run(c.args, c.input);
    EXPECT_FALSE(result.hung) << c.args.back();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.args.back();
    EXPECT_EQ(result.out, c.out) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_GT(Calls(), before) << c.args.back() << ": the store was not asked";
  }
}

TEST_F(FlashWithSilentStoreTest, ProgramAsksTheStoreOnce) {
  TempDir files;
  KelvarnSim device(QuickDevice());
  const FlashResult program = Run({"--port", device.SlavePath(), "program",
                                   files.File("firmware.bin", PatternBytes(FirmwareBlock))});
  EXPECT_FALSE(program.hung);
  EXPECT_EQ(program.exitStatus, 2);
  EXPECT_EQ(program.err,
            std::string("Boot loader access code not set\n"
                        "Set KELVARN_BOOT_CODE to the six digits (the credential store is not "
                        "available: ") +
                Reason + ")\n");
  // Asked who it is, and nothing of the boot loader.
  EXPECT_EQ(device.Received(), "ID\rIV\r");
  const std::size_t programCalls = Calls();

  // status looks the store up once: program, advice included, makes no more calls than it.
  const FlashResult status = Run({"access-code", "status"});
  EXPECT_FALSE(status.hung);
  const std::size_t statusCalls = Calls() - programCalls;
  EXPECT_GE(statusCalls, 1u);
  EXPECT_EQ(programCalls, statusCalls) << ::testing::PrintToString(session.CallsReceived());
}

// access-code set on a terminal of its own, the way a user at a console meets it.
class FlashOnTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
    before = SettingsNow();
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
  }

  termios SettingsNow() const {
    termios settings{};
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    return settings;
  }

  // In a process group of its own, as a shell's job is: a stop signal is acted on only
  // there, never in a group the shell has orphaned.
  void Start(bool ownGroup = false) {
    LaunchPlan plan;
    plan.ownGroup = ownGroup;
    plan.argv = {KELVARN_FLASH_PATH, "access-code", "set"};
    for (const auto& [name, value] : session.Variables()) {
      plan.environment.emplace_back(name, *value);
    }
    plan.removed = {"KELVARN_BOOT_CODE"};
    plan.input = slave;
    plan.output = ChildStream::Pipe();
    plan.errors = ChildStream::SameAsInput();
    child.emplace(plan);
  }

  // Whatever the terminal shows within `wait`, added to `screen`; true once `text` is there.
  bool ShowsWithin(const std::string& text, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      char bytes[256];
      const ssize_t got = ::read(master, bytes, sizeof bytes);
      if (got <= 0) break;
      screen.append(bytes, static_cast<std::size_t>(got));
    }
    return screen.find(text) != std::string::npos;
  }

  // True once `check` holds, within a generous bound.
  static bool Within(const std::function<bool()>& check) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!check() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
  }
  // The process's state letter in /proc/PID/stat ('T' when stopped).
  char State() const {
    std::ifstream stat("/proc/" + std::to_string(child->Pid()) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const std::size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() ? '?' : text[name + 2];
  }
  // The soft limit on core files of the process, from /proc/PID/limits.
  std::string CoreLimit() const {
    std::ifstream limits("/proc/" + std::to_string(child->Pid()) + "/limits");
    for (std::string line; std::getline(limits, line);) {
      if (line.rfind("Max core file size", 0) != 0) continue;
      std::istringstream fields(line.substr(std::string("Max core file size").size()));
      std::string soft;
      fields >> soft;
      return soft;
    }
    return "";
  }
  // What the next reader of the terminal (the shell, once we are gone) finds typed ahead:
  // the partial line is ended with a newline, as a user pressing Enter would.
  std::string TypedAhead() const {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(master, "\n", 1), 1);
    std::string ahead;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) == 1) {
      char bytes[64];
      const ssize_t got = ::read(fd, bytes, sizeof bytes);
      if (got > 0) ahead.assign(bytes, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ahead;
  }

  static constexpr const char* Prompt = "Access code (six digits): ";

  SecretServiceSession session;
  int master = -1;
  std::string slave;
  termios before{};
  std::optional<ChildProcess> child;
  std::string screen;
};

// Typed on a terminal: asked for, not echoed, the terminal's settings put back.
TEST_F(FlashOnTerminalTest, SetTypedWithoutEcho) {
  Start();
  // The prompt comes once the echo is off: what is typed after it is read, unseen.
  ASSERT_TRUE(ShowsWithin(Prompt, std::chrono::seconds(30))) << screen;
  const std::string typed = std::string(StoredCode) + "\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  const ChildOutput output = child->Collect(std::chrono::seconds(30));
  const std::optional<ChildExit> exit = child->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(output.out, "The access code is kept in the Secret Service.\n");
  ShowsWithin(StoredCode, std::chrono::milliseconds(300));
  EXPECT_EQ(screen.find(StoredCode), std::string::npos) << screen;
  EXPECT_EQ(SettingsNow().c_lflag, before.c_lflag);

  std::string code;
  ASSERT_EQ(ReadStoredCode(code).status, StoreStatus::Done);
  EXPECT_EQ(code, StoredCode);
}

// Ended while the code is typed (Ctrl-C, a closed terminal window, kill): the command ends
// as the signal asks, the echo is back on, and nothing was kept.
class FlashOnTerminalEnded : public FlashOnTerminalTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(FlashOnTerminalEnded, PutsTheEchoBack) {
  Start();
  ASSERT_TRUE(ShowsWithin(Prompt, std::chrono::seconds(30))) << screen;
  ASSERT_EQ(SettingsNow().c_lflag & ECHO, 0u) << "the echo is on while the code is typed";
  const std::string halfTyped = "123";
  ASSERT_EQ(::write(master, halfTyped.data(), halfTyped.size()),
            static_cast<ssize_t>(halfTyped.size()));

  child->Signal(GetParam());
  const std::optional<ChildExit> exit = child->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->signalled);
  EXPECT_EQ(exit->status, 128 + GetParam());
  EXPECT_EQ(SettingsNow().c_lflag, before.c_lflag);
  std::string code;
  EXPECT_EQ(ReadStoredCode(code).status, StoreStatus::NotFound);
  // The digits typed so far are gone with the command, not left for the shell to run.
  EXPECT_EQ(TypedAhead(), "\n");
}

// Stopped while the code is typed (Ctrl-Z, or kill -TSTP) and continued (fg): the echo is
// on while the shell has the terminal, and off again for the rest of the code; what was
// typed before the stop is dropped, like the line a Ctrl-Z flushes. Core dumps are off for
// as long as the code is typed.
TEST_F(FlashOnTerminalTest, StoppedAndContinuedWhileTyped) {
  // The child inherits a core limit it could use, so that a 0 seen is its own doing.
  rlimit ours{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &ours), 0);
  rlimit open = ours;
  open.rlim_cur = open.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &open), 0);
  Start(true);
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &ours), 0);
  ASSERT_TRUE(ShowsWithin(Prompt, std::chrono::seconds(30))) << screen;
  EXPECT_EQ(CoreLimit(), "0");
  const std::string halfTyped = "12";
  ASSERT_EQ(::write(master, halfTyped.data(), halfTyped.size()),
            static_cast<ssize_t>(halfTyped.size()));

  child->Signal(SIGTSTP);
  ASSERT_TRUE(Within([&] { return State() == 'T'; })) << "not stopped: " << State();
  EXPECT_NE(SettingsNow().c_lflag & ECHO, 0u) << "the echo is off while the command is stopped";
  child->Signal(SIGCONT);
  ASSERT_TRUE(Within([&] { return (SettingsNow().c_lflag & ECHO) == 0; }))
      << "the echo stays on after the command was continued";

  const std::string typed = std::string(StoredCode) + "\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const ChildOutput output = child->Collect(std::chrono::seconds(30));
  const std::optional<ChildExit> exit = child->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0) << output.out;
  ShowsWithin(StoredCode, std::chrono::milliseconds(300));
  EXPECT_EQ(screen.find(StoredCode), std::string::npos) << screen;
  EXPECT_EQ(SettingsNow().c_lflag, before.c_lflag);
  std::string code;
  ASSERT_EQ(ReadStoredCode(code).status, StoreStatus::Done);
  EXPECT_EQ(code, StoredCode);
}

INSTANTIATE_TEST_SUITE_P(Signals, FlashOnTerminalEnded, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& row) { return std::string(::sigabbrev_np(row.param)); });

}  // namespace
