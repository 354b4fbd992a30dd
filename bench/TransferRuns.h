// One file transfer from one sender to a fresh kelvarn-sim, timed by what the device sees.
//
// The time runs from the first byte of the first frame, as the simulator read it, to the
// simulator's taking EOT (looked for every millisecond): neither the sender's start-up and
// exit nor the EOT's answer is in it. A run whose
// image differs from the file, that needed a retry, or whose sender failed, throws.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"

enum class Sender {
  Loader,     // bench-loader-send: the Program button's device code
  Reference,  // bench-reference-send: one write per frame, nothing else
  ReferenceByteWrites,  // bench-reference-send --byte-writes: one write per byte, nothing else
  Sx,         // lrzsz sx -X, to the simulator's standard XMODEM mode
  Candidate,  // another build of bench-loader-send, to try a change side by side
  LoaderWine,  // the Windows build's device code (kelvarn-probe.exe's program) under Wine
  WindowX,     // bench-window program: the real Qt window on Xvfb, Program pressed
  WindowXA11y,  // the same with accessibility on: its own session bus and AT-SPI bus
};

inline constexpr std::size_t BlockBytes = 128;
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
};

struct Payload {
  std::string path;
  std::size_t size = 0;
  std::size_t Blocks() const { return (size + BlockBytes - 1) / BlockBytes; }
};

// A file of `size` bytes in the work directory, the same bytes for every run.
Payload MakePayload(const Programs& programs, std::size_t size);

class KelvarnSim;

// How a sender that is already running ended, once EOT is in.
struct SenderEnd {
  bool ended = false;  // false: still running at the limit
  int status = -1;     // 0 for "Programming done"
  double cpuSeconds = 0;
  double userSeconds = 0;
};

// Times a transfer into `sim` by a sender started already, and checks what arrived;
// `awaitEnd` waits for the sender after EOT. `preamble` is what comes before the first frame.
TransferRun TimeTransfer(KelvarnSim& sim, const std::string& who, const Payload& payload, bool paced,
                         std::size_t preamble, char fill, const std::string& log,
                         const std::function<SenderEnd()>& awaitEnd);

// `wrapper` goes before the sender's command line (strace and its options).
TransferRun RunTransfer(const Programs& programs, Sender sender, const Payload& payload, bool paced,
                        const std::vector<std::string>& wrapper = {});
