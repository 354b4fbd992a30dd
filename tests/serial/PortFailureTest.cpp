// What the serial module finds out about a port that failed to open, on real devices: a
// file that is no tty, a missing path, a pseudo-terminal another open holds.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "serial/PortFailure.h"
#include "sim/KelvarnSim.h"
#include "testkit/ChildProcess.h"
#include "tests/support/TempFiles.h"

namespace {

// A valid mode for all the opens here, so that a failure comes from the device and not from the
// settings.
constexpr const char* Mode = "115200,n,8,1";

// A new file normally takes the effective group of the process that makes it. A gid without an
// entry gives an empty name.
std::string OurGroup() {
  const struct group* entry = ::getgrgid(::getegid());
  return entry == nullptr ? std::string() : entry->gr_name;
}

class PortFailureTest : public ::testing::Test {
 protected:
  // Ports, their names and the environment outlast a test, so all are reset here. It runs after a
  // failed ASSERT too, and goes over all port numbers because it cannot know which a test used.
  void TearDown() override {
    for (ComPort port = 1; port <= ComPortCount; ++port) {
      ComClose(port);
      ComClearDeviceName(port);
    }
    ::unsetenv("KELVARN_COM3");
  }
  TempDir files;
};

TEST_F(PortFailureTest, AFileThatIsNoTtyThroughTheSetting) {
  const std::string path = files.File("not-a-tty", "plain");
  ::setenv("KELVARN_COM3", path.c_str(), 1);
  ASSERT_FALSE(ComOpen(3, Mode));

  const PortFailure failure = ExaminePortFailure(3);
  EXPECT_EQ(failure.port, 3);
  EXPECT_EQ(failure.error.kind, ComErrorKind::NotSerial);
  EXPECT_EQ(failure.error.device, path);
  EXPECT_EQ(failure.setting, "KELVARN_COM3");
  // The path came from the environment variable and not from ComSetDeviceName, which is what this
  // flag tells apart.
  EXPECT_FALSE(failure.deviceNamed);
  EXPECT_FALSE(failure.holder);
  EXPECT_EQ(failure.present.size(), ListPorts().size());
  // The file is ours, made with this process's group.
  EXPECT_EQ(failure.deviceGroup, OurGroup());
  EXPECT_TRUE(failure.inDeviceGroup);
}

TEST_F(PortFailureTest, AMissingDeviceTheCallerNamed) {
  // Path creates nothing, so the name leads nowhere and there is no node to take a group from.
  ASSERT_TRUE(ComSetDeviceName(3, files.Path("no-such-tty")));
  ASSERT_FALSE(ComOpen(3, Mode));

  const PortFailure failure = ExaminePortFailure(3);
  EXPECT_EQ(failure.error.kind, ComErrorKind::NotFound);
  EXPECT_TRUE(failure.deviceNamed);
  EXPECT_EQ(failure.deviceGroup, "");
  EXPECT_FALSE(failure.inDeviceGroup);
}

TEST_F(PortFailureTest, ABusyDeviceNamesItsHolder) {
  SimConfig config;
  config.delays.clear();
  KelvarnSim sim(config);
  ASSERT_TRUE(ComSetDeviceName(2, sim.SlavePath()));
  // Port 2 must be open before port 3 tries: it is what makes the device busy.
  ASSERT_TRUE(ComOpen(2, Mode));
  ASSERT_TRUE(ComSetDeviceName(3, sim.SlavePath()));
  ASSERT_FALSE(ComOpen(3, Mode));

  const PortFailure failure = ExaminePortFailure(3);
  EXPECT_EQ(failure.error.kind, ComErrorKind::Busy);
  ASSERT_TRUE(failure.holder);
  // Both ports belong to this process, so the holder found is the test itself.
  EXPECT_EQ(failure.holder->pid, ::getpid());
  EXPECT_FALSE(failure.holder->name.empty());
}

// Another process's lock: what the diagnosis found comes with the failure, the holder by
// name and pid.
TEST_F(PortFailureTest, AnotherProcesssLockIsAFinding) {
  SimConfig config;
  config.delays.clear();
  KelvarnSim sim(config);
  LaunchPlan plan;
  // With -o, flock closes the lock's descriptor in the command it starts, so flock itself is the
  // holder while sleep runs, and its pid is the child's.
  plan.argv = {"flock", "-o", sim.SlavePath(), "sleep", "60"};
  ChildProcess holder(plan);
  // Compares the pid, so that a lock held by someone else does not end the wait.
  const auto locked = [&] {
    const std::optional<PortHolder> found = LockHolder(sim.SlavePath());
    return found && found->pid == holder.Pid();
  };
  // The child needs time to start and lock: up to 1000 waits of 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !locked(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop also ends when its tries run out, so the lock is checked once more.
  ASSERT_TRUE(locked()) << "flock did not take the lock";
  ASSERT_TRUE(ComSetDeviceName(3, sim.SlavePath()));
  ASSERT_FALSE(ComOpen(3, Mode));

  const PortFailure failure = ExaminePortFailure(3);
  ASSERT_EQ(failure.findings.size(), 1u);
  EXPECT_EQ(failure.findings[0].cause, PortCause::InUse);
  EXPECT_EQ(failure.findings[0].device, sim.SlavePath());
  ASSERT_TRUE(failure.findings[0].process);
  EXPECT_EQ(failure.findings[0].process->pid, holder.Pid());
  EXPECT_EQ(failure.findings[0].process->name, "flock");
}

}  // namespace
