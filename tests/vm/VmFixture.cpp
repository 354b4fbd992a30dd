// The shared guest: its files made once, QEMU booted once, both ended with the program.
#include "tests/vm/VmFixture.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "tests/support/TempFiles.h"

namespace {

using namespace std::chrono_literals;

// Fetching the kernel package may take a while on a slow mirror; the boot is emulated
// on a machine that others share.
constexpr auto MakeLimit = 600s;
constexpr auto BootLimit = 240s;

// After StartGuest, a null machine means no guest, with the reason in problem. skip is true only
// where a tool was missing. workDir stands before machine, so that destruction in reverse order
// ends the machine first.
struct SharedState {
  bool tried = false;
  bool skip = false;
  std::string problem;
  std::unique_ptr<TempDir> workDir;
  std::unique_ptr<GuestMachine> machine;
};

SharedState& Shared() {
  static SharedState state;
  return state;
}

// Unset, empty and "0" mean no; any other value means yes, "false" included.
bool Required() {
  const char* required = std::getenv("KELVARN_REQUIRE_VM");
  return required != nullptr && *required != '\0' && std::string(required) != "0";
}

// Sets tried before any work, so that a failed start is not repeated for each test: one try may
// take 600 s for the files and 240 s for the boot.
void StartGuest(SharedState& state) {
  state.tried = true;
  const GuestFilesResult made = MakeGuestFiles(KELVARN_VM_DIR, MakeLimit);
  if (!made.files) {
    state.skip = made.toolMissing;
    state.problem = made.problem;
    return;
  }
  try {
    state.workDir = std::make_unique<TempDir>();
    state.machine =
        std::make_unique<GuestMachine>(*made.files, state.workDir->path().string(), BootLimit);
    std::cout << "The guest served after " << state.machine->BootTime().count() << " ms\n";
  } catch (const std::exception& error) {
    // SetUp judges by the pointer alone, so a throw after the assignment must not leave a machine
    // behind.
    state.machine.reset();
    state.problem = error.what();
  }
}

// QEMU goes before the program's static objects do, while gtest can still report.
class GuestEnvironment : public testing::Environment {
 public:
  // The machine was started on a path inside workDir, so it ends before the directory goes. If no
  // test booted it, both resets do nothing.
  void TearDown() override {
    Shared().machine.reset();
    Shared().workDir.reset();
  }
};
// Registered during static initialization, before the tests run; gtest owns and deletes the
// object.
testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new GuestEnvironment);

}  // namespace

void VmTest::SetUp() {
  SharedState& state = Shared();
  if (!state.tried) StartGuest(state);
  if (!state.machine) {
    if (state.skip && !Required()) {
      GTEST_SKIP() << state.problem
                   << "; scripts/test sets KELVARN_REQUIRE_VM=1, under which this fails";
    }
    if (state.skip) GTEST_FAIL() << "KELVARN_REQUIRE_VM is set, but " << state.problem;
    GTEST_FAIL() << state.problem;
  }
  guest_ = state.machine.get();
  // The simulators outlive a test, so settings such as paced or unanswered would otherwise carry
  // over into the next one.
  for (const GuestPort& port : AllPorts) Configure(port, QuickDevice());
}

SimConfig VmTest::QuickDevice() {
  SimConfig config;
  config.bootCode = GuestBootCode;
  config.delays.clear();
  return config;
}

void VmTest::Configure(const GuestPort& port, const SimConfig& config) {
  Device(port).Configure(config);
  Device(port).ClearLog();
}

// The id from Send pairs the answer with its command. A timeout is a non-fatal failure: the caller
// goes on with a default GuestAnswer, and nothing here stops the command.
GuestAnswer VmTest::Run(const std::string& command, std::chrono::milliseconds limit) {
  GuestConsole& console = guest_->Console();
  const int id = console.Send(command);
  if (std::optional<GuestAnswer> answer = console.Await(id, limit)) return *answer;
  ADD_FAILURE() << "no answer within " << limit.count() << " ms to: " << command
                << "\nQEMU: " << guest_->QemuErrors() << "\nThe console's last lines:\n"
                << console.Tail(30);
  return GuestAnswer{};
}

// Only builds the text: AdapterPort with "ident" gives "kelvarn-flash --port /dev/ttyUSB0 ident".
// args is not quoted, so the guest's shell splits it into words.
std::string VmTest::Flash(const GuestPort& port, const std::string& args) {
  return std::string("kelvarn-flash --port ") + port.device + " " + args;
}

std::string VmTest::Firmware() const { return FileBytes(guest_->Files().firmware); }

// Every per-port case runs through every driver.
INSTANTIATE_TEST_SUITE_P(RealDrivers, VmPortTest, testing::ValuesIn(AllPorts), PortName);
