// kelvarn-flash doctor on real pseudo-terminals: a port nobody else has, one another process
// holds open, one another process holds locked, one that is not there; its lines, its one
// JSON document, read strictly, and its exit statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testkit/ChildProcess.h"
#include "tests/cli/FlashFixture.h"
#include "tests/support/BarePty.h"

namespace {

using namespace std::chrono_literals;

// Polls `ready` every 10 ms for at most 10 s, so that a holder that never gets there fails
// the test instead of hanging it.
template <typename Ready>
bool WaitFor(Ready ready) {
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool HasFdOpenOn(pid_t pid, int fd, const std::string& path) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  return size > 0 && std::string(target, static_cast<std::size_t>(size)) == path;
}

bool HoldsAFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string needle = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A shell turned into `sleep`, which keeps the device open on descriptor 3: no lock, no
// exclusive flag, so the doctor's own open still works.
std::unique_ptr<ChildProcess> OpenHolder(const std::string& path) {
  LaunchPlan plan;
  plan.argv = {"sh", "-c", "exec sleep 60 3<>" + path};
  auto child = std::make_unique<ChildProcess>(plan);
  if (!WaitFor([&] { return HasFdOpenOn(child->Pid(), 3, path); })) return nullptr;
  return child;
}

// flock(1) holding the loaders' kind of lock itself (-o: its command does not inherit it).
std::unique_ptr<ChildProcess> LockHolder(const std::string& path) {
  LaunchPlan plan;
  plan.argv = {"flock", "-o", path, "sleep", "60"};
  auto child = std::make_unique<ChildProcess>(plan);
  if (!WaitFor([&] { return HoldsAFlock(child->Pid()); })) return nullptr;
  return child;
}

// The one JSON document of stdout, read strictly: anything after it is a failure.
nlohmann::json Document(const FlashResult& result) {
  const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
  if (document.is_discarded()) ADD_FAILURE() << "not one JSON document: " << result.out;
  return document;
}

// Every field of a port's object, with the types a script reads.
void ExpectPortShape(const nlohmann::json& port) {
  ASSERT_TRUE(port.is_object()) << port;
  for (const char* text : {"port", "device"}) EXPECT_TRUE(port.at(text).is_string()) << port;
  for (const char* text : {"description", "driver", "error"}) {
    EXPECT_TRUE(port.at(text).is_string() || port.at(text).is_null()) << port;
  }
  EXPECT_TRUE(port.at("opens").is_boolean()) << port;
  EXPECT_EQ(port.at("error").is_null(), port.at("opens").get<bool>()) << port;
  ASSERT_TRUE(port.at("problems").is_array()) << port;
  for (const nlohmann::json& problem : port.at("problems")) {
    for (const char* text : {"cause", "text", "fix"}) {
      EXPECT_TRUE(problem.at(text).is_string()) << problem;
      EXPECT_FALSE(problem.at(text).get<std::string>().empty()) << problem;
    }
  }
  EXPECT_EQ(port.size(), 7u) << port;
}

FlashResult Doctor(std::vector<std::string> args) {
  args.insert(args.begin(), "doctor");
  return RunFlashProcess(args, FlashEnvironment());
}

std::string HolderText(const std::string& name, pid_t pid) {
  return name + " (process " + std::to_string(pid) + ")";
}

TEST(Doctor, APortNobodyElseHasOpensAndNothingIsFound) {
  BarePty pty;
  const FlashResult lines = Doctor({"--port", pty.Path()});
  EXPECT_EQ(lines.exitStatus, 0) << lines.out << lines.err;
  EXPECT_EQ(lines.err, "");
  EXPECT_EQ(lines.out, pty.Path() +
                           ": not among the serial devices present\n  opens\n"
                           "1 port examined: it opens, nothing found.\n");

  const FlashResult json = Doctor({"--port", pty.Path(), "--json"});
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json document = Document(json);
  ASSERT_EQ(document.at("ports").size(), 1u) << json.out;
  const nlohmann::json& port = document["ports"][0];
  ExpectPortShape(port);
  EXPECT_EQ(port.at("port"), pty.Path());
  EXPECT_EQ(port.at("device"), pty.Path());
  EXPECT_EQ(port.at("opens"), true);
  EXPECT_TRUE(port.at("problems").empty()) << json.out;
}

TEST(Doctor, AProcessThatHasThePortOpenIsNamedWithItsPid) {
  BarePty pty;
  const auto holder = OpenHolder(pty.Path());
  ASSERT_TRUE(holder) << "the holder did not open " << pty.Path();
  const std::string held = HolderText("sleep", holder->Pid());
  const std::string fix =
      "close it there, or end that program (kill " + std::to_string(holder->Pid()) + ")";

  const FlashResult lines = Doctor({"--port", pty.Path()});
  EXPECT_EQ(lines.exitStatus, 1) << lines.out << lines.err;
  EXPECT_NE(lines.out.find("  opens\n  in-use: " + pty.Path() + " is open in " + held +
                           "\n    fix: " + fix + "\n"),
            std::string::npos)
      << lines.out;
  EXPECT_TRUE(lines.out.ends_with("1 port examined: 1 problem found, 0 of 1 do not open.\n"))
      << lines.out;

  const FlashResult json = Doctor({"--port", pty.Path(), "--json"});
  EXPECT_EQ(json.exitStatus, 1) << json.err;
  const nlohmann::json port = Document(json).at("ports").at(0);
  ExpectPortShape(port);
  EXPECT_EQ(port.at("opens"), true);
  ASSERT_EQ(port.at("problems").size(), 1u) << json.out;
  EXPECT_EQ(port["problems"][0],
            nlohmann::json(
                {{"cause", "in-use"}, {"text", pty.Path() + " is open in " + held}, {"fix", fix}}));
}

TEST(Doctor, AProcessThatHoldsTheLockKeepsThePortFromOpening) {
  BarePty pty;
  const auto holder = LockHolder(pty.Path());
  ASSERT_TRUE(holder) << "flock did not lock " << pty.Path();
  const std::string held = HolderText("flock", holder->Pid());

  const FlashResult lines = Doctor({"--port", pty.Path()});
  EXPECT_EQ(lines.exitStatus, 4) << lines.out << lines.err;
  EXPECT_NE(lines.out.find("  does not open: " + pty.Path() + " is in use by another program"),
            std::string::npos)
      << lines.out;
  EXPECT_NE(lines.out.find("  in-use: " + pty.Path() + " is open in " + held + "\n"),
            std::string::npos)
      << lines.out;

  const FlashResult json = Doctor({"--port", pty.Path(), "--json"});
  EXPECT_EQ(json.exitStatus, 4) << json.err;
  const nlohmann::json port = Document(json).at("ports").at(0);
  ExpectPortShape(port);
  EXPECT_EQ(port.at("opens"), false);
  ASSERT_EQ(port.at("problems").size(), 1u) << json.out;
  EXPECT_EQ(port["problems"][0].at("cause"), "in-use");
  EXPECT_EQ(port["problems"][0].at("text"), pty.Path() + " is open in " + held);
}

TEST(Doctor, AMissingPortNamesTheDevicesPresent) {
  TempDir files;
  const std::string missing = files.Path("ttyUSB9");
  const nlohmann::json listed =
      nlohmann::json::parse(RunFlashProcess({"list-ports", "--json"}, FlashEnvironment()).out);

  const FlashResult json = Doctor({"--port", missing, "--json"});
  EXPECT_EQ(json.exitStatus, 4) << json.err;
  const nlohmann::json port = Document(json).at("ports").at(0);
  ExpectPortShape(port);
  EXPECT_EQ(port.at("opens"), false);
  EXPECT_EQ(port.at("error"), "no such device: " + missing);
  ASSERT_EQ(port.at("problems").size(), 1u) << json.out;
  const nlohmann::json& problem = port["problems"][0];
  EXPECT_EQ(problem.at("cause"), "missing");
  const std::string text = problem.at("text");
  EXPECT_EQ(text.rfind(missing + " is not there", 0), 0u) << text;
  for (const nlohmann::json& device : listed) {
    EXPECT_NE(text.find(device.at("device").get<std::string>()), std::string::npos) << text;
  }

  const FlashResult lines = Doctor({"--port", missing});
  EXPECT_EQ(lines.exitStatus, 4);
  EXPECT_NE(
      lines.out.find("  missing: " + text + "\n    fix: " + problem.at("fix").get<std::string>()),
      std::string::npos)
      << lines.out;
}

TEST(Doctor, SeveralPortsInOneDocumentInTheirOrder) {
  BarePty pty;
  TempDir files;
  const std::string missing = files.Path("ttyACM7");
  const FlashResult json = Doctor({"--port", missing, "--port", pty.Path(), "--json"});
  EXPECT_EQ(json.exitStatus, 4) << "a named port does not open";
  const nlohmann::json ports = Document(json).at("ports");
  ASSERT_EQ(ports.size(), 2u) << json.out;
  EXPECT_EQ(ports[0].at("port"), missing);
  EXPECT_EQ(ports[1].at("port"), pty.Path());
  for (const nlohmann::json& port : ports) ExpectPortShape(port);

  const FlashResult lines = Doctor({"--port", pty.Path(), "--port", missing});
  EXPECT_TRUE(lines.out.ends_with("2 ports examined: 1 problem found, 1 of 2 do not open.\n"))
      << lines.out;
}

// A real node of root's group that only the group may open, and the doctor run as nobody
// (setpriv, no supplementary groups): told to join the group, the port named does not open.
TEST(Doctor, AUserOutsideTheNodesGroupIsToldToJoinIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start the doctor as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  TempDir files;
  ASSERT_EQ(::chmod(files.path().c_str(), 0755), 0);
  const std::string node = files.File("ttyUSB0", "");
  ASSERT_EQ(::chown(node.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(node.c_str(), 0660), 0);
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  std::vector<std::string> program = asNobody;
  program.push_back(KELVARN_FLASH_PATH);

  const FlashResult json = RunFlashProcess({"doctor", "--port", node, "--json"}, FlashEnvironment(),
                                           ErrorOutput::Pipe, program);
  EXPECT_EQ(json.exitStatus, 4) << json.out << json.err;
  const nlohmann::json port = Document(json).at("ports").at(0);
  ExpectPortShape(port);
  EXPECT_EQ(port.at("opens"), false);
  EXPECT_EQ(port.at("error"), "you may not use " + node);
  ASSERT_EQ(port.at("problems").size(), 1u) << json.out;
  const nlohmann::json& problem = port["problems"][0];
  EXPECT_EQ(problem.at("cause"), "permission");
  const std::string text = problem.at("text");
  EXPECT_EQ(text.rfind(node + " belongs to root:root with mode 0660, and user ", 0), 0u) << text;
  const std::string fix = problem.at("fix");
  EXPECT_EQ(fix.rfind("sudo usermod -aG root ", 0), 0u) << fix;
  EXPECT_TRUE(fix.ends_with(", then log out and in again")) << fix;
}

// A COM entry is looked at on the device it is mapped to, under its own name.
TEST(Doctor, AComEntryIsLookedAtOnItsDevice) {
  BarePty pty;
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_COM3"] = pty.Path();
  const FlashResult json = RunFlashProcess({"doctor", "--port", "COM3", "--json"}, environment);
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json port = Document(json).at("ports").at(0);
  EXPECT_EQ(port.at("port"), "COM3");
  EXPECT_EQ(port.at("device"), pty.Path());

  // A missing mapping is the entry's to change; a path named by the user is not.
  TempDir files;
  environment["KELVARN_COM4"] = files.Path("ttyUSB4");
  const FlashResult missing = RunFlashProcess({"doctor", "--port", "COM4", "--json"}, environment);
  EXPECT_EQ(missing.exitStatus, 4);
  EXPECT_EQ(Document(missing).at("ports").at(0).at("error"),
            "no such device: " + files.Path("ttyUSB4") + " (set KELVARN_COM4 to the device path)");

  EXPECT_EQ(Doctor({"--port", "COM9"}).exitStatus, 2);
}

// Without --port: every device list-ports names, and the status says whether any had a problem.
TEST(Doctor, WithoutAPortEveryDevicePresentIsLookedAt) {
  const nlohmann::json listed =
      nlohmann::json::parse(RunFlashProcess({"list-ports", "--json"}, FlashEnvironment()).out);
  const FlashResult json = Doctor({"--json"});
  const nlohmann::json ports = Document(json).at("ports");
  ASSERT_EQ(ports.size(), listed.size()) << json.out;
  bool clean = true;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ExpectPortShape(ports[i]);
    EXPECT_EQ(ports[i].at("device"), listed[i].at("device"));
    EXPECT_EQ(ports[i].at("description"), listed[i].at("description"));
    clean = clean && ports[i].at("opens").get<bool>() && ports[i].at("problems").empty();
  }
  EXPECT_EQ(json.exitStatus, clean ? 0 : 1) << json.out;
}

}  // namespace
