// QEMU with the guest's serial lines, started and ended by this process.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "tests/vm/Guest.h"

namespace {

using namespace std::chrono_literals;

// The adapter as QMP adds it; the command line gives the same at start.
nlohmann::json AdapterProperties() {
  return {{"driver", "usb-serial"},
          {"id", "adapter"},
          {"bus", "xhci.0"},
          {"chardev", "adapter-line"},
          {"serial", GuestMachine::AdapterSerial},
          {"always-plugged", true}};
}

// A chardev on the host's end of a pseudo-terminal, as chardev-add and chardev-change take it.
nlohmann::json SerialBackend(const std::string& path) {
  return {{"type", "serial"}, {"data", {{"device", path}}}};
}

// Runs one QMP command: true when it returned; `reply` is what came back, for a message.
bool Returned(GuestMonitor& monitor, const std::string& command, const nlohmann::json& arguments,
              std::string& reply) {
  const nlohmann::json answer =
      monitor.Execute({{"execute", command}, {"arguments", arguments}}, 10s);
  reply = answer.is_null() ? "no reply from QMP to " + command : answer.dump();
  return answer.is_object() && answer.contains("return");
}

// The simulators stand in for the boards; each test sets its own behaviour.
SimConfig IdleDevice() {
  SimConfig config;
  config.delays.clear();
  return config;
}

// A pseudo-terminal of this process for QEMU to open as a line; its master descriptor.
int OpenPtyMaster(std::string& slavePath) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    const int error = errno;
    if (master >= 0) ::close(master);
    throw std::runtime_error(std::string("control pseudo-terminal: ") + std::strerror(error));
  }
  const char* name = ::ptsname(master);
  if (name == nullptr) {
    ::close(master);
    throw std::runtime_error("control pseudo-terminal: no name");
  }
  slavePath = name;
  return master;
}

// A virtio port named kelvarn.NAME on the line `chardev`, that guest-gadgets finds by name.
std::vector<std::string> VirtioPort(const std::string& name, const std::string& backend) {
  return {"-chardev", backend + ",id=" + name + "-line", "-device",
          "virtserialport,bus=ports.0,chardev=" + name + "-line,name=kelvarn." + name};
}

}  // namespace

GuestMachine::GuestMachine(const GuestFiles& files, const std::string& workDir,
                           std::chrono::milliseconds bootLimit)
    : files_(files),
      workDir_(workDir),
      uart_(std::make_unique<KelvarnSim>(IdleDevice())),
      adapter_(std::make_unique<KelvarnSim>(IdleDevice())) {
  for (Board& board : boards_) board.sim = std::make_unique<KelvarnSim>(IdleDevice());
  std::string controlPath;
  controlMaster_ = OpenPtyMaster(controlPath);
  const std::string qmpSocket = workDir_ + "/qmp.sock";
  LaunchPlan plan;
  plan.argv = {
      // Should this process die without its destructors (a test runner's kill on time-out),
      // QEMU must not live on and eat the machine's CPU.
      "setpriv", "--pdeathsig", "KILL", "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg",
      "-m", "256", "-smp", "1", "-display", "none", "-nodefaults", "-no-user-config", "-no-reboot",
      "-kernel", files_.kernel, "-initrd", files_.initramfs,
      // A loaded host makes the emulated timer look broken to the kernel's check; a panic
      // ends QEMU at once instead of waiting for a reboot that -no-reboot refuses; the
      // mitigations only slow every system call of an emulated CPU down.
      "-append", "console=ttyS0 quiet panic=-1 no_timer_check mitigations=off", "-chardev",
      "stdio,id=console,signal=off", "-serial", "chardev:console", "-chardev",
      "serial,id=uart-line,path=" + uart_->SlavePath(), "-serial", "chardev:uart-line", "-chardev",
      "serial,id=adapter-line,path=" + adapter_->SlavePath(), "-device", "qemu-xhci,id=xhci",
      // always-plugged: the adapter is there from the start, whoever has the line open.
      "-device",
      "usb-serial,id=adapter,bus=xhci.0,chardev=adapter-line,serial=" + std::string(AdapterSerial) +
          ",always-plugged=on",
      "-qmp", "unix:" + qmpSocket + ",server=on,wait=off", "-device", "virtio-serial-pci,id=ports"};
  for (const Board& board : boards_) {
    for (std::string& word : VirtioPort(board.gadget, "serial,path=" + board.sim->SlavePath())) {
      plan.argv.push_back(std::move(word));
    }
  }
  for (std::string& word : VirtioPort("control", "serial,path=" + controlPath)) {
    plan.argv.push_back(std::move(word));
  }
  plan.input = ChildStream::Pipe();
  plan.output = ChildStream::Pipe();
  plan.errors = workDir_ + "/qemu.err";

  const auto start = std::chrono::steady_clock::now();
  qemu_ = std::make_unique<ChildProcess>(plan);
  console_ = std::make_unique<GuestConsole>(qemu_->InputFd(), qemu_->OutputFd());
  try {
    monitor_ = std::make_unique<GuestMonitor>(qmpSocket, 30s);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + "\nQEMU: " + QemuErrors());
  }
  if (!console_->WaitForText("guest: ready\n", bootLimit)) {
    throw std::runtime_error(
        "the guest did not come up within " + std::to_string(bootLimit.count() / 1000) +
        " s\nQEMU: " + QemuErrors() + "\nThe console's last lines:\n" + console_->Tail(30));
  }
  bootTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
}

GuestMachine::~GuestMachine() {
  // Nothing in the guest needs a clean end: QEMU goes by its process id, before the
  // simulators whose lines it holds.
  if (qemu_) {
    qemu_->Kill();
    qemu_->Wait(10s);
  }
  console_.reset();
  monitor_.reset();
  qemu_.reset();
  if (controlMaster_ >= 0) ::close(controlMaster_);
}

std::string GuestMachine::QemuErrors() const {
  const std::string text = FileText(workDir_ + "/qemu.err");
  return text.empty() ? "(nothing on its standard error)" : text;
}

bool GuestMachine::Unplug(std::string& reply) {
  if (!Returned(*monitor_, "device_del", {{"id", "adapter"}}, reply)) return false;
  // The id is free again only once the device is gone.
  if (!monitor_->WaitForEvent("DEVICE_DELETED", 20s)) {
    reply = "no DEVICE_DELETED event after device_del";
    return false;
  }
  return true;
}

bool GuestMachine::Plug(std::string& reply) {
  // The board behind the adapter went with it, as one powered over USB does, and comes back
  // afresh: a new simulator on a new line, nothing of the broken-off transfer in it.
  if (!Returned(*monitor_, "chardev-remove", {{"id", "adapter-line"}}, reply)) return false;
  adapter_ = std::make_unique<KelvarnSim>(IdleDevice());
  const nlohmann::json line = {{"id", "adapter-line"},
                               {"backend", SerialBackend(adapter_->SlavePath())}};
  if (!Returned(*monitor_, "chardev-add", line, reply)) return false;
  return Returned(*monitor_, "device_add", AdapterProperties(), reply);
}

bool GuestMachine::TellGadgets(const std::string& line, std::string& reply) {
  const std::string text = line + "\n";
  if (::write(controlMaster_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    reply = std::string("writing to the gadgets' listener: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool GuestMachine::UnplugGadget(const std::string& gadget, std::string& reply) {
  return TellGadgets("unplug " + gadget, reply);
}

bool GuestMachine::PlugGadget(const std::string& gadget, std::string& reply) {
  for (Board& board : boards_) {
    if (gadget != board.gadget) continue;
    // As with the adapter: the board comes back afresh, on a new line of the same port.
    auto fresh = std::make_unique<KelvarnSim>(IdleDevice());
    const nlohmann::json line = {{"id", gadget + "-line"},
                                 {"backend", SerialBackend(fresh->SlavePath())}};
    if (!Returned(*monitor_, "chardev-change", line, reply)) return false;
    board.sim = std::move(fresh);
    return TellGadgets("plug " + gadget, reply);
  }
  reply = "no gadget " + gadget;
  return false;
}
