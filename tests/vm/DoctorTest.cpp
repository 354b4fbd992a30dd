// kelvarn-flash doctor on a real system: a real group database and process table, a real
// device node and the FTDI adapter's real latency timer. The guest has no udev to hand the
// port to dialout, so each case sets the node as udev would (root:dialout 0660) and puts it
// back afterwards. The users come from guest-init: tester in no group but their own, fitter
// in dialout; setpriv gives a process the groups a case wants, as a login would or would not
// have given them.
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/vm/VmFixture.h"

namespace {

// dialout's number in the guest's /etc/group.
constexpr int DialoutGid = 20;
constexpr const char* Port = "/dev/ttyUSB0";
constexpr const char* LatencyTimer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";

// A process of `uid` with its own group `gid` and nothing else, or with dialout as well.
std::string AsUser(int uid, bool withDialout) {
  const std::string id = std::to_string(uid);
  return "/usr/local/bin/setpriv --reuid " + id + " --regid " + id +
         (withDialout ? " --groups " + std::to_string(DialoutGid)
                      : std::string(" --clear-groups")) +
         " ";
}
const std::string Tester = AsUser(1000, false);
const std::string FitterWithoutDialout = AsUser(1001, false);
const std::string FitterWithDialout = AsUser(1001, true);

std::string Doctor(const std::string& args = "") {
  return std::string("kelvarn-flash doctor --port ") + Port + args;
}

// One port's part of the doctor's JSON, and its problems by cause.
// The text and the JSON come from two runs, each with a holder of its own.
std::string WithoutPids(std::string text) {
  for (const std::string mark : {"process ", "kill "}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      const std::size_t digits = at + mark.size();
      std::size_t end = digits;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      text.replace(digits, end - digits, "N");
    }
  }
  return text;
}

struct DoctorReport {
  nlohmann::json port;
  std::map<std::string, nlohmann::json> problems;
};

class VmDoctorTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const GuestAnswer was = Run(std::string("stat -c '%u:%g %a' ") + Port);
    ASSERT_EQ(was.status, 0) << was.err;
    ownerAndMode_ = was.out.substr(0, was.out.find('\n'));
    const GuestAnswer set = Run(NodeFor() + " && stat -c '%U:%G %a' " + Port);
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_EQ(set.out, "root:dialout 660\n");
  }

  void TearDown() override {
    Run("rm -rf /run/udev");
    if (ownerAndMode_.empty()) return;
    const std::string owner = ownerAndMode_.substr(0, ownerAndMode_.find(' '));
    const std::string mode = ownerAndMode_.substr(ownerAndMode_.find(' ') + 1);
    const GuestAnswer back = Run("chown " + owner + " " + Port + " && chmod " + mode + " " + Port);
    EXPECT_EQ(back.status, 0) << back.err;
  }

  // The node as udev gives it to dialout; the driver bound again makes it afresh, root's.
  static std::string NodeFor() {
    return std::string("chown 0:") + std::to_string(DialoutGid) + " " + Port + " && chmod 0660 " +
           Port;
  }

  // The doctor's JSON for the port, checked for its shape: every field there, every problem
  // with its three words.
  DoctorReport Parse(const GuestAnswer& answer) {
    DoctorReport report{nlohmann::json::object(), {}};
    const nlohmann::json whole = nlohmann::json::parse(answer.out, nullptr, false);
    EXPECT_TRUE(whole.is_object() && whole.contains("ports") && whole["ports"].is_array() &&
                whole["ports"].size() == 1)
        << answer.out << answer.err;
    if (!whole.is_object() || !whole.contains("ports") || !whole["ports"].is_array() ||
        whole["ports"].empty()) {
      return report;
    }
    report.port = whole["ports"][0];
    for (const char* field :
         {"port", "device", "description", "driver", "opens", "error", "problems"}) {
      EXPECT_TRUE(report.port.contains(field)) << field << " missing in " << answer.out;
    }
    EXPECT_EQ(report.port.value("device", ""), Port) << answer.out;
    for (const nlohmann::json& problem : report.port.value("problems", nlohmann::json::array())) {
      for (const char* field : {"cause", "text", "fix"}) {
        EXPECT_TRUE(problem.contains(field) && problem[field].is_string() &&
                    !problem[field].get<std::string>().empty())
            << field << " missing in " << problem.dump();
      }
      report.problems[problem.value("cause", "")] = problem;
    }
    return report;
  }

  // The text form tells each problem the JSON has, its words and its fix alike.
  void ExpectTextTells(const GuestAnswer& text, const DoctorReport& report) {
    for (const auto& [cause, problem] : report.problems) {
      for (const char* field : {"text", "fix"}) {
        const std::string words = WithoutPids(problem.value(field, ""));
        EXPECT_NE(WithoutPids(text.out).find(words), std::string::npos)
            << cause << "'s " << field << " \"" << words << "\" is not in:\n"
            << text.out << text.err;
      }
    }
  }

  std::string ownerAndMode_;
};

struct DoctorCase {
  const char* name;
  std::string run;     // the doctor's command line, its process's user and groups with it
  int status;          // 1: a problem, the port opens; 4: it does not open
  const char* cause;   // the problem it must name; empty: none in particular
  const char* absent;  // a cause that must not be named with it; empty: none
  std::vector<std::string> fixSays;
  std::vector<std::string> textSays;  // "PID" stands for the holder's process id
};

TEST_F(VmDoctorTest, NamesWhatKeepsTheAdapterFromAUserAndTheFix) {
  const DoctorCase cases[] = {
      {"a user outside dialout",
       Tester + Doctor(),
       4,
       "permission",
       "relogin",
       {"usermod -aG dialout tester"},
       {"dialout", "tester"}},
      {"a user put in dialout who has not logged in again",
       FitterWithoutDialout + Doctor(),
       4,
       "relogin",
       "permission",
       {},
       {"dialout", "fitter"}},
      {"brltty holding the port",
       "hold-as brltty " + std::string(Port) + " " + Doctor(),
       1,
       "brltty",
       "",
       {"systemctl mask brltty"},
       {"brltty", "PID"}},
      // brltty's way: it takes the adapter's interface from the serial driver, so there is
      // no tty to hold.
      {"brltty having claimed the adapter",
       "without-driver " + std::string(Port) + " hold-as brltty /dev/null " + Doctor(),
       4,
       "brltty",
       "",
       {"systemctl mask brltty"},
       {"brltty", "PID"}},
      {"ModemManager holding the port",
       "hold-as ModemManager " + std::string(Port) + " " + Doctor(),
       1,
       "modemmanager",
       "",
       {"ID_MM_DEVICE_IGNORE", "0403", "6001"},
       {"ModemManager"}},
      // What udev writes for an adapter a rule marks: ModemManager leaves it alone, and what
      // holds the port is only a program that has it open.
      {"ModemManager with the adapter marked ignored by udev",
       "mkdir -p /run/udev/data && echo E:ID_MM_DEVICE_IGNORE=1 >/run/udev/data/c188:0 && "
       "hold-as ModemManager " +
           std::string(Port) + " " + Doctor(),
       1,
       "in-use",
       "modemmanager",
       {},
       {}},
  };
  for (const DoctorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Run("rm -f /tmp/holder.pid");
    const GuestAnswer text = Run(c.run);
    const GuestAnswer json = Run(c.run + " --json");
    EXPECT_EQ(text.status, c.status) << text.out << text.err;
    EXPECT_EQ(json.status, c.status) << json.out << json.err;

    const DoctorReport report = Parse(json);
    EXPECT_EQ(report.port.value("opens", c.status != 4), c.status != 4) << json.out;
    if (*c.absent != '\0') {
      EXPECT_EQ(report.problems.count(c.absent), 0U) << json.out;
    }
    ExpectTextTells(text, report);
    if (*c.cause == '\0') continue;
    // The next row still runs.
    EXPECT_EQ(report.problems.count(c.cause), 1U) << json.out;
    if (report.problems.count(c.cause) == 0) continue;
    const nlohmann::json& problem = report.problems.at(c.cause);
    const std::string fix = problem.value("fix", "");
    for (const std::string& words : c.fixSays) {
      EXPECT_NE(fix.find(words), std::string::npos) << words << " is not in the fix: " << fix;
    }
    const std::string holder = Run("cat /tmp/holder.pid").out;
    for (std::string words : c.textSays) {
      if (words == "PID") words = holder.substr(0, holder.find('\n'));
      EXPECT_NE(problem.value("text", "").find(words), std::string::npos)
          << words << " is not in: " << problem.dump();
    }
  }
}

// QEMU's adapter starts with its timer at 0; a real FT232 at 16, where an ordinary user
// cannot write it. This driver takes the loader's request for low latency from any user
// who may open the port, keeps it after the close and shows the timer at 1 while it holds:
// so the doctor finds 16 only where the user's open failed, and an open by a user who may,
// root's as well, leaves 1 behind. The driver bound afresh forgets that request.
TEST_F(VmDoctorTest, AnFtdiLatencyTimerAt16IsNamedAndAnOpenLowersIt) {
  const auto timerAt16 = [&] {
    const GuestAnswer set = Run(std::string("without-driver ") + Port + " true && " + NodeFor() +
                                " && echo 16 > " + LatencyTimer + " && cat " + LatencyTimer);
    EXPECT_EQ(set.status, 0) << set.err;
    return set.out == "16\n";
  };
  ASSERT_TRUE(timerAt16());

  const GuestAnswer text = Run(Tester + Doctor());
  const GuestAnswer json = Run(Tester + Doctor(" --json"));
  EXPECT_EQ(text.status, 4) << text.out << text.err;
  EXPECT_EQ(json.status, 4) << json.out << json.err;
  const DoctorReport report = Parse(json);
  EXPECT_EQ(report.problems.count("permission"), 1U) << json.out;
  ASSERT_EQ(report.problems.count("latency-timer"), 1U) << json.out;
  const nlohmann::json& problem = report.problems.at("latency-timer");
  EXPECT_NE(problem.value("text", "").find("16 ms"), std::string::npos) << problem.dump();
  EXPECT_NE(problem.value("fix", "").find(std::string("echo 1 | sudo tee ") + LatencyTimer),
            std::string::npos)
      << problem.dump();
  ExpectTextTells(text, report);
  EXPECT_EQ(Run(std::string("cat ") + LatencyTimer).out, "16\n") << "a failed open changed it";

  // Who may open it gets it lowered by that open, before the doctor looks.
  const GuestAnswer user = Run(FitterWithDialout + Doctor(" --json") + "; cat " + LatencyTimer);
  EXPECT_EQ(user.status, 0) << user.out << user.err;
  EXPECT_NE(user.out.find("\"problems\": []"), std::string::npos) << user.out;
  EXPECT_EQ(user.out.substr(user.out.rfind('}') + 1), "\n1\n") << user.out;

  ASSERT_TRUE(timerAt16());
  const GuestAnswer root = Run(Flash(AdapterPort, "ident") + " && cat " + LatencyTimer);
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.out, "KELVARN KFL-200, 1.02\n1\n");
}

}  // namespace
