// Exclusive use of a port: while one loader has it, a second open is refused, whether it
// comes from a second loader or any other program, and the first one goes on working.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/cli/FlashProcess.h"
#include "tests/faults/FaultFixture.h"
#include "testkit/ChildProcess.h"

namespace {

// kelvarn-flash on the same device, with the access code and nothing else redirected.
EnvironmentChanges SecondLoaderEnvironment() {
  EnvironmentChanges changes = {{"KELVARN_BOOT_CODE", std::string(WindowTestBootCode)}};
  for (int n = 1; n <= 8; ++n) changes["KELVARN_COM" + std::to_string(n)] = std::nullopt;
  return changes;
}

// This test program as a port's holder is named: "test_faults (process 1234)".
std::string ThisProcess() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name + " (process " + std::to_string(::getpid()) + ")";
}

// Another program that keeps a serial line to itself the usual way, by flock(1) on the
// device, until it is stopped.
class LockHolder {
 public:
  explicit LockHolder(const std::string& device) {
    LaunchPlan plan;
    plan.argv = {
        "flock", "--nonblock", "--close", device, "sh", "-c", "echo locked; exec sleep 600"};
    plan.output = ChildStream::Pipe();
    // A group of its own, so that stopping it stops the shell under it too.
    plan.ownGroup = true;
    child_ = std::make_unique<ChildProcess>(plan);
    // It has the lock once its command runs.
    locked_ = child_->OutputLine(std::chrono::seconds(10)) == "locked";
  }

  bool locked() const { return locked_; }

  void Stop() {
    if (!child_) return;
    child_->Terminate();
    static_cast<void>(child_->Wait(std::chrono::seconds(10)));
    child_.reset();  // killed, if it did not end
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  bool locked_ = false;
};

// What flock(1) says when it cannot have the lock at once: its exit status.
int TryLock(const std::string& device) {
  LaunchPlan plan;
  plan.argv = {"flock", "--nonblock", device, "true"};
  ChildProcess child(plan);
  const std::optional<ChildExit> exit = child.Wait(std::chrono::seconds(10));
  return exit && !exit->signalled ? exit->status : -1;
}

// Opens the device as a user who is not root, as any terminal program would; the errno, or
// 0 when the open went through.
int OpenAsUser(const std::string& device) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(200);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : (errno & 0x7F));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ExclusiveUse : public FaultFixture {
 protected:
  // A whole programming run in the window, checked on the device.
  void ExpectProgramWorks(KelvarnSim& sim) {
    const std::string bytes = PatternBytes(1000, 3);
    Firmware(bytes);
    Click(form->Button3);
    EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
    EXPECT_EQ(sim.Image(), FilledImage(bytes));
  }

  // The port box of a refused pick, naming who has the port.
  void ExpectPortBox(const std::string& device) {
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(text.starts_with("COM1 is not available")) << text;
    EXPECT_NE(text.find(device + " is in use by another program"), std::string::npos) << text;
    EXPECT_EQ(CheckedIndex(), -1);
    EXPECT_EQ(form->SelectedPort(), -1);
    for (QPushButton* button : CommandButtons()) EXPECT_FALSE(button->isEnabled());
  }
};

TEST_F(ExclusiveUse, SecondLoaderIsTurnedAwayAndTheWindowGoesOn) {
  KelvarnSim& sim = OpenPort(1);
  for (const char* operation : {"ident", "send"}) {
    std::vector<std::string> args = {"--port", sim.SlavePath(), operation};
    if (std::string(operation) == "send") args.push_back("IV");
    const FlashResult second = RunFlashProcess(args, SecondLoaderEnvironment());
    EXPECT_EQ(second.exitStatus, 4) << operation;
    // The reason and what usually holds a port, then who holds this one, the window, with
    // the fix.
    EXPECT_EQ(second.err.rfind(sim.SlavePath() + " is in use by another program; ", 0), 0U)
        << second.err;
    const std::size_t reasonEnd = second.err.find('\n');
    EXPECT_EQ(second.err.substr(reasonEnd),
              "\n" + sim.SlavePath() + " is open in " + ThisProcess() +
                  "\nfix: close it there, or end that program (kill " + std::to_string(::getpid()) +
                  ")\n")
        << second.err;
  }
  EXPECT_TRUE(sim.Lines().empty()) << "the second loader reached the device";

  ExpectIdentWorks();
  ExpectProgramWorks(sim);
  ExpectNoDescriptorLeft();
}

TEST_F(ExclusiveUse, WindowIsTurnedAwayWhileAnotherLoaderPrograms) {
  SimConfig config = QuickWindowDevice();
  // Long enough for the window to try the port while the other loader holds it.
  config.delays[SimCommand::Erase] = 3000ms;
  KelvarnSim& sim = AttachDevice(1, config);
  const std::string bytes = PatternBytes(5000, 4);
  FlashProcess first({"--port", sim.SlavePath(), "program", files.File("first.bin", bytes)},
                     SecondLoaderEnvironment());
  ASSERT_TRUE(sim.WaitForLines(2, 20s)) << "the other loader did not start its erase";

  PickPort(0);
  ExpectPortBox(sim.SlavePath());

  const FlashResult result = first.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sim.Image(), FilledImage(bytes));
  EXPECT_EQ(sim.Lines().size(), 3u) << "the window reached the device";

  // Once the other loader is done, the port is free for the window.
  sim.Configure(QuickWindowDevice());
  PickPort(0);
  EXPECT_EQ(form->SelectedPort(), 0);
  ExpectIdentWorks();
  ExpectNoDescriptorLeft();
}

TEST_F(ExclusiveUse, WindowIsTurnedAwayWhileAnotherProgramHasTheLock) {
  KelvarnSim& sim = AttachDevice(1);
  {
    LockHolder other(sim.SlavePath());
    ASSERT_TRUE(other.locked());
    PickPort(0);
    ExpectPortBox(sim.SlavePath());
    EXPECT_TRUE(sim.Received().empty());
  }
  PickPort(0);
  EXPECT_EQ(form->SelectedPort(), 0);
  ExpectIdentWorks();
  ExpectNoDescriptorLeft();
}

TEST_F(ExclusiveUse, OtherProgramsAreTurnedAwayWhileTheWindowHasThePort) {
  KelvarnSim& sim = OpenPort(1);
  // One that asks for the lock, as flock(1) and most terminal programs do.
  EXPECT_EQ(TryLock(sim.SlavePath()), 1);
  // One that just opens the device, as a user may: the tty is exclusive. Root is let through
  // by the tty, which is why the lock is there as well.
  ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0666), 0) << std::strerror(errno);
  EXPECT_EQ(OpenAsUser(sim.SlavePath()), EBUSY);
  EXPECT_TRUE(sim.Received().empty());

  ExpectIdentWorks();
  ExpectProgramWorks(sim);
  ExpectNoDescriptorLeft();
}

}  // namespace
