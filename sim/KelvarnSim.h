// kelvarn-sim: a virtual Kelvarn device on a pseudo-terminal.
//
// The loader opens the slave side as if it were a serial port; the simulator serves the
// master side from a thread of its own. It answers the command lines the device knows,
// receives the firmware blocks, and can misbehave on purpose (the fault switches below).
// Everything it receives is logged so tests can check every byte on the wire.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The command lines the device tells apart.
enum class SimCommand {
  Id,         // "ID"
  Version,    // "IV"
  BootStart,  // "IV " followed by an access code
  Erase,      // "$E"
  Receive,    // "$P"
  Other,      // any other line
};

// What the device does in place of one answer, for the loader's fault tests: exact bytes,
// nothing added (no CR after a reply line).
struct SimRawAnswer {
  std::string bytes;     // empty: no answer at all
  bool endless = false;  // the bytes over and over, until the loader sends again
  bool hangUp = false;   // close the line instead of answering
};

struct SimConfig {
  std::string identity = "KELVARN KFL-200";
  std::string version = "1.02";
  std::string bootCode = "123456";        // the access code the boot loader expects
  std::string wrongCodeReply = "ER";      // reply to "IV <code>" with any other code
  std::optional<std::string> otherReply;  // reply to unknown lines; unset: echo the line

  // How long the device takes before it answers a command (erase and receive mostly).
  std::map<SimCommand, std::chrono::milliseconds> delays = {
      {SimCommand::Erase, std::chrono::milliseconds(1500)}};

  // Fault switches.
  std::set<SimCommand> unanswered;                   // read the line, answer nothing
  std::map<SimCommand, std::string> answerWith;      // answer with this line instead
  std::set<SimCommand> nulInReply;                   // put a NUL in the middle of the reply
  std::set<SimCommand> streamWithoutCr;              // answer with bytes and never a CR
  std::set<SimCommand> trickleWithoutCr;             // the same, a byte every trickleInterval
  bool crlf = false;                                 // end reply lines with CR LF
  std::chrono::milliseconds pauseAfterFirstByte{0};  // pause inside every reply line
  std::optional<int> faultAtBlock;                   // answer frame k (0 = first) with faultByte
  std::uint8_t faultByte = 0x15;
  std::optional<int> hangUpAtBlock;              // close the master on receiving frame k
  std::optional<std::uint8_t> eotAnswer = 0x06;  // unset: EOT is not answered
  // Raw answers, ahead of the switches above: a block or EOT counts as acknowledged when
  // its raw answer begins with ACK.
  std::map<SimCommand, SimRawAnswer> rawReply;  // to a command line
  std::map<int, SimRawAnswer> rawBlockAnswer;   // to frame k (0 = first)
  std::optional<SimRawAnswer> rawEotAnswer;     // to EOT
  // Between the bytes of a streamed answer: well within the loader's 200 ms per byte, but
  // slowly enough that a loader which stops reading is not flooded.
  std::chrono::milliseconds streamInterval{10};
  // Between the bytes of a trickled answer: each byte well within the loader's read limit,
  // so that only a bound on the whole line ends it.
  std::chrono::milliseconds trickleInterval{100};
  bool paced = false;  // keep to the 115200 8N1 line rate
  // A USB adapter's latency timer between device and loader: what the device sends reaches
  // the loader only at its ticks (16 ms by default on FTDI chips). Zero: no adapter.
  std::chrono::microseconds latencyTimer{0};
  // A plain XMODEM receiver instead of the device's block mode, to measure other senders
  // against: receiving from the start, NAK every few seconds until the first block comes,
  // blocks numbered from 1, the sender's fill kept in the image. Commands work after EOT.
  bool xmodemStandard = false;

  std::string imagePath;  // where the received image is written on EOT; empty: memory only
  bool verbose = false;   // trace each command line and each frame's answer on stderr
};

// One received frame, as it came.
struct SimFrame {
  std::uint8_t number = 0;
  std::uint8_t complement = 0;
  std::array<std::uint8_t, 128> data{};
  std::uint8_t checksum = 0;
  bool valid = false;       // SOH, number in sequence, complement and sum all right
  std::uint8_t answer = 0;  // what the device answered (0 when it did not answer)
  // When its first and its last byte were through: the line's time when paced, so that the
  // line's idle time between an answer and the next frame can be told.
  std::chrono::steady_clock::time_point firstIn{};
  std::chrono::steady_clock::time_point lastIn{};
  // When the answer went into the terminal, later than the line's time if we woke late.
  std::chrono::steady_clock::time_point answerOut{};
};

class KelvarnSim {
 public:
  // Opens the pseudo-terminal and starts serving it. Throws std::runtime_error when the
  // pseudo-terminal cannot be had.
  explicit KelvarnSim(SimConfig config = {});
  ~KelvarnSim();  // stops serving and closes the master
  KelvarnSim(const KelvarnSim&) = delete;
  KelvarnSim& operator=(const KelvarnSim&) = delete;

  const std::string& SlavePath() const;

  // Replaces the behaviour; takes effect with the next byte received.
  void Configure(SimConfig config);

  std::string Received() const;            // every byte received so far, raw
  std::vector<std::string> Lines() const;  // command lines received, without CR
  std::vector<SimFrame> Frames() const;    // frames of the current or last transfer
  bool EotReceived() const;
  bool TransferDone() const;  // EOT received and acknowledged with ACK
  std::string Image() const;  // data of the accepted blocks, fill included

  // Waits until `count` command lines have arrived; false on time-out.
  bool WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the received byte count reaches `count`; false on time-out.
  bool WaitForBytes(std::size_t count, std::chrono::milliseconds timeout) const;

  void Send(const std::string& bytes);  // puts raw bytes on the line towards the loader
  void HangUp();                        // closes the master now, as an unplugged cable
  void ClearLog();                      // forgets what was received so far

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Parses the program's command line into a configuration (used by kelvarn-sim's main and
// its tests). Throws std::invalid_argument with a message for the user on bad arguments.
SimConfig ParseSimArguments(const std::vector<std::string>& args);
// The program's --help text.
std::string SimUsage();
