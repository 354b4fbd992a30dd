// The test guest: Debian's own kernel under QEMU (software emulation), with an emulated
// 16550 UART on its ttyS1 (the kernel's 8250 driver), QEMU's emulated FTDI adapter on its
// ttyUSB0 (the ftdi_sio driver) and four USB gadgets over dummy_hcd (guest-gadgets), each
// wired to a kelvarn-sim pseudo-terminal on this side. The guest runs what the tests send
// on its console, kelvarn-flash among it.
//
//   test ── console (stdio) ──> QEMU ── ttyS0: the guest's shell (guest-serve)
//   KelvarnSim "uart" <── pty ── QEMU ── 16550 ── 8250 ── /dev/ttyS1
//   KelvarnSim "adapter" <── pty ── QEMU ── usb-serial ── xhci ── ftdi_sio ── /dev/ttyUSB0
//   KelvarnSim "acm" <── pty ── QEMU ── virtio port ── kelvarn-gadget ── ttyGS0 ── acm
//       function ── dummy_hcd ── cdc_acm ── /dev/ttyACM0
//   KelvarnSim "ch341" <── pty ── QEMU ── virtio port ── kelvarn-gadget ── FunctionFS ──
//       dummy_hcd ── ch341 ── /dev/ttyUSB1; "cp210x" the same to ttyUSB2, "pl2303" to ttyUSB3
//   test ── QMP socket ──> QEMU (unplugging and plugging the adapter)
//   test ── pty ── QEMU ── virtio port ── gadgets listen (unplugging and plugging a gadget)
//
// Every wait has a limit; the simulators read their side in threads of their own, since
// QEMU's adapter stalls the whole guest while nobody reads what it sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/KelvarnSim.h"

class ChildProcess;

// What scripts/vm-guest made: the kernel, the initramfs, and the firmware file packed into
// it (at /firmware.bin in the guest).
struct GuestFiles {
  std::string kernel;
  std::string initramfs;
  std::string firmware;
};

// The guest's files, made (or found up to date) by scripts/vm-guest. Without them,
// `problem` says why; `toolMissing` when that is a program this machine lacks.
struct GuestFilesResult {
  std::optional<GuestFiles> files;
  std::string problem;
  bool toolMissing = false;
};
GuestFilesResult MakeGuestFiles(const std::string& dir, std::chrono::seconds limit);

// One command's end in the guest: its exit status and exactly what it wrote.
struct GuestAnswer {
  int status = -1;
  std::string out;
  std::string err;
};

// The host's end of the guest's console: read by a thread of its own into a log, written
// by the tests. guest-serve frames every answer, so nothing has to be guessed from text.
class GuestConsole {
 public:
  // Takes the ends of QEMU's standard input and output; closes neither.
  GuestConsole(int toGuest, int fromGuest);
  ~GuestConsole();
  GuestConsole(const GuestConsole&) = delete;
  GuestConsole& operator=(const GuestConsole&) = delete;

  // Until `text` has appeared; false when the limit passed or QEMU's output ended first.
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit);
  // Hands a shell command line to the guest without waiting; the number to await it by.
  int Send(const std::string& command);
  // The answer to command `id`; nothing when the limit passed or the console ended first.
  std::optional<GuestAnswer> Await(int id, std::chrono::milliseconds limit);
  // The last lines the console showed, for a failure's message.
  std::string Tail(std::size_t lines) const;

 private:
  void Read();

  int toGuest_;
  int fromGuest_;
  int nextId_ = 1;
  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::string log_;           // everything the console showed
  std::size_t consumed_ = 0;  // where the next answer's search starts
  bool ended_ = false;
  bool stopping_ = false;
  std::thread reader_;
};

// QEMU's machine protocol (QMP) on its unix socket: one command at a time, events kept.
class GuestMonitor {
 public:
  // Connects and leaves the greeting's capabilities negotiation done; throws
  // std::runtime_error when the socket does not answer within the limit.
  GuestMonitor(const std::string& socketPath, std::chrono::milliseconds limit);
  ~GuestMonitor();
  GuestMonitor(const GuestMonitor&) = delete;
  GuestMonitor& operator=(const GuestMonitor&) = delete;

  // Runs one command; its reply, null when none came within the limit.
  nlohmann::json Execute(const nlohmann::json& command, std::chrono::milliseconds limit);
  // Until an event of that name has come (before or during the wait); the wait forgets it.
  bool WaitForEvent(const std::string& name, std::chrono::milliseconds limit);

 private:
  std::string NextLine(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
  std::vector<nlohmann::json> events_;  // not yet waited for
};

// The QEMU machine with its six simulators. Starting it boots the guest and waits for it
// to serve; the destructor ends QEMU by its process id.
class GuestMachine {
 public:
  // The serial number QEMU gives the adapter.
  static constexpr const char* AdapterSerial = "KV22A001";

  // Throws std::runtime_error, with QEMU's errors and the console's last lines, when the
  // guest does not come up within the limit.
  GuestMachine(const GuestFiles& files, const std::string& workDir,
               std::chrono::milliseconds bootLimit);
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  KelvarnSim& Uart() { return *uart_; }
  KelvarnSim& Adapter() { return *adapter_; }
  KelvarnSim& Acm() { return *boards_[0].sim; }
  KelvarnSim& Ch341() { return *boards_[1].sim; }
  KelvarnSim& Cp210x() { return *boards_[2].sim; }
  KelvarnSim& Pl2303() { return *boards_[3].sim; }
  GuestConsole& Console() { return *console_; }
  GuestMonitor& Monitor() { return *monitor_; }
  const GuestFiles& Files() const { return files_; }
  std::chrono::milliseconds BootTime() const { return bootTime_; }
  // QEMU's own complaints, for a failure's message.
  std::string QemuErrors() const;

  // Pulls the adapter out (QMP device_del), or plugs a new one in its place (device_add),
  // with a new simulator behind it: Adapter() is another object afterwards. False, with
  // QMP's reply in `reply`, when QEMU refused or did not answer.
  bool Unplug(std::string& reply);
  bool Plug(std::string& reply);
  // The same for a gadget ("acm", "ch341", ...): its UDC unbound, or bound again with a new
  // simulator on its line. The guest acts on it a moment later; the caller awaits the tty.
  bool UnplugGadget(const std::string& gadget, std::string& reply);
  bool PlugGadget(const std::string& gadget, std::string& reply);

 private:
  struct Board {
    const char* gadget;
    std::unique_ptr<KelvarnSim> sim;
  };
  bool TellGadgets(const std::string& line, std::string& reply);

  GuestFiles files_;
  std::string workDir_;
  std::unique_ptr<KelvarnSim> uart_;
  std::unique_ptr<KelvarnSim> adapter_;
  Board boards_[4] = {
      {"acm", nullptr}, {"ch341", nullptr}, {"cp210x", nullptr}, {"pl2303", nullptr}};
  int controlMaster_ = -1;  // the pty behind the gadgets' listener
  std::unique_ptr<ChildProcess> qemu_;
  std::unique_ptr<GuestConsole> console_;
  std::unique_ptr<GuestMonitor> monitor_;
  std::chrono::milliseconds bootTime_{0};
};
