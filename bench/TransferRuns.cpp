#include "bench/TransferRuns.h"

#include <csignal>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/WindowInput.h"
#include "bench/WineRuns.h"
#include "testkit/ChildProcess.h"
#include "sim/KelvarnSim.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char LoaderFill = '\xFF';
constexpr std::chrono::microseconds EndPoll{1000};
constexpr char SxFill = '\x1A';

// What the device gets before the first frame: the loader runs the whole Program sequence,
// the reference sender only "$P".
std::size_t PreambleBytes(Sender sender, const SimConfig& config) {
  switch (sender) {
    case Sender::Loader:
    case Sender::LoaderWine:
    case Sender::WindowX:
    case Sender::WindowXA11y:
    case Sender::WindowWine:
    case Sender::WindowCandidate:
    case Sender::Candidate:
    case Sender::Flash:
    case Sender::FlashTrace:
      return ProgramPreambleBytes(config);
    case Sender::Reference:
    case Sender::ReferenceByteWrites:
      return std::string("$P\r").size();
    case Sender::Sx:
      return 0;
  }
  return 0;
}

std::string TraceFile(const Programs& programs) { return programs.workDir + "/flash-trace.txt"; }

LaunchPlan SenderPlan(const Programs& programs, Sender sender, const Payload& payload,
                      const KelvarnSim& sim, const SimConfig& config, const std::string& log) {
  LaunchPlan plan;
  plan.errors = log;
  switch (sender) {
    case Sender::Loader:
    case Sender::Candidate:
      plan.argv = {sender == Sender::Loader ? programs.loader : programs.candidate, payload.path};
      plan.environment = {{"KELVARN_COM1", sim.SlavePath()},
                          {"KELVARN_BOOT_CODE", config.bootCode}};
      break;
    case Sender::Flash:
    case Sender::FlashTrace:
      plan.argv = {programs.flash, "--port", sim.SlavePath(), "--quiet"};
      if (sender == Sender::FlashTrace)
        plan.argv.insert(plan.argv.end(), {"--trace", TraceFile(programs)});
      plan.argv.insert(plan.argv.end(), {"program", payload.path});
      plan.environment = {{"KELVARN_BOOT_CODE", config.bootCode}};
      break;
    case Sender::Reference:
      plan.argv = {programs.reference, sim.SlavePath(), payload.path};
      break;
    case Sender::ReferenceByteWrites:
      plan.argv = {programs.reference, "--byte-writes", sim.SlavePath(), payload.path};
      break;
    case Sender::Sx:
      // sx talks XMODEM on its standard input and output; 128-byte blocks are its default,
      // and the receiver's NAK selects the checksum.
      plan.argv = {programs.sx, "-X", payload.path};
      plan.input = sim.SlavePath();
      plan.output = ChildStream::SameAsInput();
      break;
    case Sender::WindowX:
    case Sender::WindowXA11y:
    case Sender::WindowCandidate:
      if (programs.display.empty()) throw std::logic_error("no X display for the window");
      plan.argv = {sender == Sender::WindowCandidate ? programs.windowCandidate : programs.app};
      plan.ownGroup = true;  // the session bus and its helpers end with the window
      plan.environment = {{"KELVARN_COM1", sim.SlavePath()},
                          {"KELVARN_BOOT_CODE", config.bootCode},
                          {"QT_QPA_PLATFORM", "xcb"},
                          {"DISPLAY", programs.display}};
      if (sender == Sender::WindowXA11y) {
        // As under a screen reader: a session bus of its own with the accessibility bus up
        // before the window starts, and Qt told to use it.
        plan.argv.insert(
            plan.argv.begin(),
            {"dbus-run-session", "--", "sh", "-c",
             "/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 0.5; exec \"$@\"",
             "sh"});
        plan.environment.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
      }
      break;
    case Sender::LoaderWine:
    case Sender::WindowWine:
      throw std::logic_error("the Wine senders are no plain children");
  }
  return plan;
}

// Generous: only a hung run meets it.
milliseconds Limit(const Payload& payload) {
  return milliseconds(30'000 + 25 * static_cast<long long>(payload.Blocks()));
}

[[noreturn]] void RunFailed(const std::string& who, const Payload& payload, const std::string& why,
                            const std::string& log) {
  std::string message = who + ", " + std::to_string(payload.size) + " bytes: " + why;
  const std::string said = FileText(log);
  if (!said.empty()) message += "\n  it said: " + said.substr(0, 400);
  throw std::runtime_error(message);
}

// A trace that wrote less than the frames would make its figure a cost of nothing: each
// block's frame is one run of bytes out, so one TX line at least.
void CheckTrace(const Programs& programs, const Payload& payload, const std::string& log) {
  std::ifstream trace(TraceFile(programs));
  std::size_t written = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("  TX  ") != std::string::npos) ++written;
  }
  if (written < payload.Blocks()) {
    RunFailed(SenderName(Sender::FlashTrace), payload,
              "the trace holds " + std::to_string(written) + " lines out for " +
                  std::to_string(payload.Blocks()) + " blocks",
              log);
  }
}

}  // namespace

std::size_t ProgramPreambleBytes(const SimConfig& config) {
  return ("IV " + config.bootCode + "\r$E\r$P\r").size();
}

SideTask::SideTask(const std::function<void()>& work)
    : thread_([this, work] {
        try {
          work();
        } catch (const std::exception& error) {
          failure_ = error.what();
        }
      }) {}

void SideTask::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string SenderName(Sender sender) {
  switch (sender) {
    case Sender::Loader:
      return "loader";
    case Sender::Reference:
      return "reference";
    case Sender::ReferenceByteWrites:
      return "reference-byte-writes";
    case Sender::Sx:
      return "sx";
    case Sender::Candidate:
      return "candidate";
    case Sender::LoaderWine:
      return "loader-wine";
    case Sender::WindowX:
      return "window-xvfb";
    case Sender::WindowXA11y:
      return "window-xvfb-a11y";
    case Sender::WindowWine:
      return "window-wine";
    case Sender::WindowCandidate:
      return "window-candidate";
    case Sender::Flash:
      return "flash";
    case Sender::FlashTrace:
      return "flash-trace";
  }
  return "?";
}

Payload MakePayload(const Programs& programs, std::size_t size) {
  Payload payload{programs.workDir + "/payload-" + std::to_string(size) + ".bin", size};
  std::mt19937 random(static_cast<std::uint32_t>(size));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  std::ofstream file(payload.path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + payload.path);
  return payload;
}

TransferRun RunTransfer(const Programs& programs, Sender sender, const Payload& payload, bool paced,
                        const std::vector<std::string>& wrapper, const AdapterModel& adapter) {
  const bool modelled = !adapter.writeShim.empty() || adapter.latencyTimer.count() != 0;
  if (modelled && sender != Sender::Loader && sender != Sender::Reference &&
      sender != Sender::ReferenceByteWrites && sender != Sender::Candidate) {
    throw std::logic_error("the adapter model is for the plain native senders");
  }
  if (sender == Sender::LoaderWine) return RunWineTransfer(programs, payload, paced);
  if (sender == Sender::WindowWine) return RunWineWindowTransfer(programs, payload, paced);
  const bool window = sender == Sender::WindowX || sender == Sender::WindowXA11y ||
                      sender == Sender::WindowCandidate;
  SimConfig config;
  config.delays.clear();  // no erase time: only the transfer is measured
  config.paced = paced;
  config.xmodemStandard = sender == Sender::Sx;
  config.latencyTimer = adapter.latencyTimer;
  KelvarnSim sim(config);

  const std::string log = programs.workDir + "/" + SenderName(sender) + ".log";
  LaunchPlan plan = SenderPlan(programs, sender, payload, sim, config, log);
  plan.argv.insert(plan.argv.begin(), wrapper.begin(), wrapper.end());
  if (!adapter.writeShim.empty()) plan.environment.emplace_back("LD_PRELOAD", adapter.writeShim);
  ChildProcess child(plan);

  // The window is clicked while the bench watches the line: the input ends as the first
  // frame goes out, and the bench must be watching by then.
  std::optional<SideTask> input;
  if (window) input.emplace([&] { PressProgramInQtWindow(programs.display, payload.path); });

  const auto awaitEnd = [&] {
    SenderEnd end;
    if (input) {
      // The window stays open after "Programming done", as for a user: closed here.
      input->Join();
      if (!input->Failure().empty()) return end;
      child.Terminate();
    }
    const auto exit = child.Wait(milliseconds(10'000));
    if (!exit) return end;
    end.ended = true;
    end.status = window && exit->signalled && exit->status == 128 + SIGTERM ? 0 : exit->status;
    end.cpuSeconds = exit->CpuSeconds();
    end.userSeconds = exit->userSeconds;
    return end;
  };
  try {
    TransferRun run =
        TimeTransfer(sim, SenderName(sender), payload, paced, PreambleBytes(sender, config),
                     sender == Sender::Sx ? SxFill : LoaderFill, log, awaitEnd);
    if (sender == Sender::FlashTrace) CheckTrace(programs, payload, log);
    return run;
  } catch (const std::runtime_error& error) {
    if (!input) throw;
    input->Join();
    if (input->Failure().empty()) throw;
    throw std::runtime_error(std::string(error.what()) + "\n  the input: " + input->Failure());
  }
}

TransferRun TimeTransfer(KelvarnSim& sim, const std::string& who, const Payload& payload,
                         bool paced, std::size_t preamble, char fill, const std::string& log,
                         const std::function<SenderEnd()>& awaitEnd) {
  const std::size_t total = preamble + payload.Blocks() * FrameBytes + 1;
  if (!sim.WaitForBytes(preamble + 1, Limit(payload)))
    RunFailed(who, payload, "no first frame", log);
  const Clock::time_point first = Clock::now();
  if (paced && sim.Received().size() > preamble + FrameBytes) {
    RunFailed(who, payload, "the bench saw the first frame too late to time it", log);
  }
  // Looked at every millisecond rather than woken by each byte that comes in: waking the
  // bench for every piece a byte-by-byte sender writes would load the machine for it alone.
  const Clock::time_point deadline = first + Limit(payload);
  while (!sim.EotReceived()) {
    if (Clock::now() > deadline) RunFailed(who, payload, "the transfer did not end", log);
    std::this_thread::sleep_for(EndPoll);
  }
  const Clock::time_point end = Clock::now();
  if (sim.Received().size() != total) RunFailed(who, payload, "unexpected bytes on the line", log);

  const SenderEnd exit = awaitEnd();
  if (!exit.ended) RunFailed(who, payload, "the sender did not end after EOT", log);
  if (exit.status != 0) RunFailed(who, payload, "exit status " + std::to_string(exit.status), log);
  if (!sim.TransferDone()) RunFailed(who, payload, "the transfer was not completed", log);
  if (sim.Frames().size() != payload.Blocks()) {
    RunFailed(who, payload,
              std::to_string(sim.Frames().size()) + " frames for " +
                  std::to_string(payload.Blocks()) + " blocks: the timing is void",
              log);
  }
  std::string expected = FileText(payload.path);
  expected.resize(payload.Blocks() * BlockBytes, fill);
  if (sim.Image() != expected)
    RunFailed(who, payload, "the device's image differs from the file", log);

  TransferRun run;
  if (paced) {
    const std::vector<SimFrame> frames = sim.Frames();
    const auto byteTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(ByteSeconds));
    for (std::size_t i = 1; i < frames.size(); ++i) {
      // From the ACK being through (a byte time after the frame, or once the simulator
      // wrote it, should it have woken late: not the sender's time) to the next frame's
      // first byte starting, a byte time before it is through.
      const auto ackThrough = std::max(frames[i - 1].lastIn + byteTime, frames[i - 1].answerOut);
      const auto idle = frames[i].firstIn - byteTime - ackThrough;
      run.idleMicros.push_back(std::chrono::duration<double, std::micro>(idle).count());
    }
  }
  run.seconds = std::chrono::duration<double>(end - first).count();
  run.bytesPerSecond = static_cast<double>(payload.size) / run.seconds;
  run.cpuSeconds = exit.cpuSeconds;
  run.userSeconds = exit.userSeconds;
  return run;
}
