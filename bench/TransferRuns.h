// One file transfer from one sender to a fresh kelvarn-sim, timed by what the device sees.
//
// The time runs from the first byte of the first frame, as the simulator read it, to the
// simulator's taking EOT (looked for every millisecond): neither the sender's start-up and
// exit nor the EOT's answer is in it. A run whose
// image differs from the file, that needed a retry, or whose sender failed, throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchOptions.h"
#include "device/Protocol.h"

enum class Sender {
  Loader,               // bench-loader-send: the Program button's device code
  Reference,            // bench-reference-send: one write per frame, nothing else
  ReferenceByteWrites,  // bench-reference-send --byte-writes: one write per byte, nothing else
  Sx,                   // lrzsz sx -X, to the simulator's standard XMODEM mode
  Candidate,            // another build of bench-loader-send, to try a change side by side
  LoaderWine,           // the Windows build's device code (kelvarn-probe.exe's program) under Wine
  WindowX,          // kelvarn-loader, the Qt window on Xvfb, COM1 and Program clicked by X input
  WindowXA11y,      // the same with accessibility on: its own session bus and AT-SPI bus
  WindowWine,       // kelvarn-loader.exe under Wine on Xvfb, clicked the same way
  WindowCandidate,  // another build of kelvarn-loader, as window-xvfb
  Flash,            // kelvarn-flash --quiet program: the command line, no trace
  FlashTrace,       // the same with --trace FILE: every byte on the line written out
};

// The loader's block; the reference sender keeps its own, as an independent check.
inline constexpr std::size_t BlockBytes = BlockSize;
inline constexpr std::size_t FrameBytes = 3 + BlockBytes + 1;
// 115200 baud 8N1: a byte is 10 bits. Per block 132 bytes out and the ACK back.
inline constexpr double ByteSeconds = 10.0 / 115200.0;
inline constexpr double BoundBytesPerSecond = BlockBytes / ((FrameBytes + 1) * ByteSeconds);

std::string SenderName(Sender sender);

struct TransferRun {
  double seconds = 0;         // first frame byte in to EOT in
  double bytesPerSecond = 0;  // file bytes over that time
  double cpuSeconds = 0;      // the sender's user + system time, start-up included
  double userSeconds = 0;     // the user part of it
  // Per block after the first: how long the line stood idle from the device's ACK being
  // through to the next frame's first byte starting, in microseconds (paced runs only).
  std::vector<double> idleMicros;
};

struct Payload {
  std::string path;
  std::size_t size = 0;
  std::size_t Blocks() const { return (size + BlockBytes - 1) / BlockBytes; }
};

// A file of `size` bytes in the work directory, the same bytes for every run.
Payload MakePayload(const Programs& programs, std::size_t size);

class KelvarnSim;
struct SimConfig;

// What the Program sequence sends before the first frame: the boot-loader start, "$E", "$P".
std::size_t ProgramPreambleBytes(const SimConfig& config);

// Work done beside the timing (the clicks, the probe's operation) on a thread of its own,
// what it threw kept as text; joined at the latest when it goes.
class SideTask {
 public:
  explicit SideTask(const std::function<void()>& work);
  ~SideTask() { Join(); }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  void Join();
  const std::string& Failure() const { return failure_; }  // once joined

 private:
  std::string failure_;
  std::thread thread_;
};

// How a sender that is already running ended, once EOT is in.
struct SenderEnd {
  bool ended = false;  // false: still running at the limit
  int status = -1;     // 0 for "Programming done"
  double cpuSeconds = 0;
  double userSeconds = 0;
};

// Times a transfer into `sim` by a sender started already, and checks what arrived;
// `awaitEnd` waits for the sender after EOT. `preamble` is what comes before the first frame.
TransferRun TimeTransfer(KelvarnSim& sim, const std::string& who, const Payload& payload,
                         bool paced, std::size_t preamble, char fill, const std::string& log,
                         const std::function<SenderEnd()>& awaitEnd);

// What stands between sender and device besides the pseudo-terminal: a USB adapter's parts.
struct AdapterModel {
  std::string writeShim;  // preloaded into the sender (bench-usb-write-model.so); empty: none
  std::chrono::microseconds latencyTimer{0};  // kelvarn-sim's latency timer; 0: none
};

// `wrapper` goes before the sender's command line (strace and its options); `adapter` is
// for the plain native senders only.
TransferRun RunTransfer(const Programs& programs, Sender sender, const Payload& payload, bool paced,
                        const std::vector<std::string>& wrapper = {},
                        const AdapterModel& adapter = {});
