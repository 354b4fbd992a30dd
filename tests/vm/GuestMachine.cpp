// QEMU with the guest's two serial lines, started and ended by this process.
#include <signal.h>

#include <stdexcept>

#include "testkit/ChildProcess.h"
#include "tests/vm/Guest.h"

namespace {

using namespace std::chrono_literals;

// The adapter as QMP adds it; the command line gives the same at start.
std::string AdapterProperties() {
  return std::string("\"driver\": \"usb-serial\", \"id\": \"adapter\", \"bus\": \"xhci.0\", ") +
         "\"chardev\": \"adapter-line\", \"serial\": \"" + GuestMachine::AdapterSerial +
         "\", \"always-plugged\": true";
}

// The simulators stand in for the boards; each test sets its own behaviour.
SimConfig IdleDevice() {
  SimConfig config;
  config.delays.clear();
  return config;
}

}  // namespace

GuestMachine::GuestMachine(const GuestFiles& files, const std::string& workDir,
                           std::chrono::milliseconds bootLimit)
    : files_(files),
      workDir_(workDir),
      uart_(std::make_unique<KelvarnSim>(IdleDevice())),
      adapter_(std::make_unique<KelvarnSim>(IdleDevice())) {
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
      "-qmp", "unix:" + qmpSocket + ",server=on,wait=off"};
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
}

std::string GuestMachine::QemuErrors() const {
  const std::string text = FileText(workDir_ + "/qemu.err");
  return text.empty() ? "(nothing on its standard error)" : text;
}

bool GuestMachine::Unplug(std::string& reply) {
  reply = monitor_->Execute(R"({"execute": "device_del", "arguments": {"id": "adapter"}})", 10s);
  if (reply.find("\"return\"") == std::string::npos) return false;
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
  reply = monitor_->Execute(R"({"execute": "chardev-remove", "arguments": {"id": "adapter-line"}})",
                            10s);
  if (reply.find("\"return\"") == std::string::npos) return false;
  adapter_ = std::make_unique<KelvarnSim>(IdleDevice());
  reply = monitor_->Execute(
      R"({"execute": "chardev-add", "arguments": {"id": "adapter-line", "backend": )"
      R"({"type": "serial", "data": {"device": ")" +
          adapter_->SlavePath() + "\"}}}}",
      10s);
  if (reply.find("\"return\"") == std::string::npos) return false;
  reply = monitor_->Execute(
      R"({"execute": "device_add", "arguments": {)" + AdapterProperties() + "}}", 10s);
  return reply.find("\"return\"") != std::string::npos;
}
