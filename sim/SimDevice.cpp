#include "sim/SimDevice.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/SimBlocks.h"
#include "sim/SimCommands.h"

namespace {

constexpr char Cr = '\x0D';
constexpr char Lf = '\x0A';
// A frame cut short and followed by this much silence means the loader gave up on it.
constexpr std::chrono::seconds FrameSilence{1};
// How late our own wake-up for bytes that came in may be, on a busy machine; a sender's
// pause shorter than this, right after the line fell idle, goes unseen when paced.
constexpr std::chrono::microseconds ReadLateness{200};
// A standard receiver repeats its NAK until the sender starts; the sender may start late.
constexpr std::chrono::seconds NakInterval{3};

// Bytes as a reader of the trace can see them: control bytes and NUL spelled out.
std::string Printable(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto value = static_cast<unsigned char>(c);
    if (value >= 0x20 && value < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string ByteName(std::uint8_t byte) {
  if (byte == Ack) return "ACK";
  if (byte == Nak) return "NAK";
  if (byte == Can) return "CAN";
  char name[8];
  std::snprintf(name, sizeof name, "0x%02X", byte);
  return name;
}

}  // namespace

SimDevice::SimDevice(SimConfig config, SimLog& log) : config_(std::move(config)), log_(log) {
  output_.SetLatencyTimer(config_.latencyTimer);
  if (config_.xmodemStandard) BeginStandardReceive();
}

void SimDevice::Configure(SimConfig config) {
  const bool begin = config.xmodemStandard && !config_.xmodemStandard;
  config_ = std::move(config);
  output_.SetLatencyTimer(config_.latencyTimer);
  if (begin) BeginStandardReceive();
}

void SimDevice::BeginStandardReceive() {
  log_.BeginTransfer();
  image_.clear();
  frame_.clear();
  expectedBlock_ = 1;
  frameIndex_ = 0;
  mode_ = Mode::Blocks;
  awaitingSender_ = true;
  nakDue_ = Clock::time_point::min();  // at once
}

void SimDevice::Receive(std::string_view bytes, Clock::time_point waitedSince,
                        Clock::time_point now) {
  if (dead_ || bytes.empty()) return;
  log_.AddReceived(bytes);
  lastHeard_ = now;
  // The pty hands over a whole write at once; a real line would deliver it byte by byte.
  // Bytes read soon after the line fell idle, by a wait begun while it was busy, may well
  // have come before then, as a sender writing byte by byte keeps far ahead of the line: they
  // follow back to back, since how late we woke to read them is ours, not the sender's. Any
  // other bytes start the line anew when we read them.
  Clock::time_point onLine = now;
  if (waitedSince <= lineClock_ && now - lineClock_ <= ReadLateness)
    onLine = std::min(now, lineClock_);
  for (const char c : bytes) {
    Clock::time_point arrival = now;
    if (config_.paced) {
      lineClock_ = std::max(lineClock_, onLine) + SimTransmitter::ByteTime;
      arrival = lineClock_;
    }
    input_.push_back({static_cast<std::uint8_t>(c), arrival});
  }
}

void SimDevice::Advance(Clock::time_point now) {
  if (dead_) return;
  if (stream_ && !input_.empty()) {
    stream_.reset();  // the loader has moved on
    Trace("stream stopped");
  }
  while (!input_.empty() && output_.Idle() && !stream_ && !hangUpRequested_) {
    const Incoming incoming = input_.front();
    input_.pop_front();
    Process(incoming.byte, std::max(now, incoming.arrival));
  }
  if (mode_ == Mode::Blocks && !frame_.empty() && input_.empty() &&
      now - lastHeard_ >= FrameSilence) {
    Trace("block mode ended: silence inside a frame");
    frame_.clear();
    mode_ = Mode::Command;
  }
  if (mode_ != Mode::Blocks) awaitingSender_ = false;
  if (awaitingSender_ && output_.Idle() && now >= nakDue_) {
    // NAK, not 'C': the sender is asked for the 8-bit checksum.
    Trace("asking the sender to start: NAK");
    Answer(Nak, now);
    nakDue_ = now + NakInterval;
  }
  if (stream_ && output_.Idle() && now >= stream_->due) {
    output_.Queue(std::string_view(stream_->text).substr(stream_->next, 1), now, {}, config_.paced);
    stream_->next = (stream_->next + 1) % stream_->text.size();
    stream_->due = now + (stream_->trickle ? config_.trickleInterval : config_.streamInterval);
  }
}

std::optional<SimDevice::Clock::time_point> SimDevice::NextWakeUp() const {
  if (dead_) return std::nullopt;
  std::optional<Clock::time_point> next = output_.NextDue();
  const auto earliest = [&next](Clock::time_point when) {
    next = next ? std::min(*next, when) : when;
  };
  // Bytes held back while the device was busy are due as soon as it is free.
  if (!input_.empty() && output_.Idle()) earliest(Clock::time_point::min());
  if (stream_ && output_.Idle()) earliest(stream_->due);
  if (mode_ == Mode::Blocks && !frame_.empty() && input_.empty())
    earliest(lastHeard_ + FrameSilence);
  if (awaitingSender_ && output_.Idle()) earliest(nakDue_);
  return next;
}

bool SimDevice::TakeHangUpRequest() {
  if (!hangUpRequested_ || dead_) return false;
  dead_ = true;
  input_.clear();
  output_.Clear();
  stream_.reset();
  return true;
}

void SimDevice::Process(std::uint8_t byte, Clock::time_point now) {
  if (mode_ == Mode::Blocks) {
    if (!frame_.empty() || byte == Soh) {
      awaitingSender_ = false;
      TakeFrameByte(byte, now);
      return;
    }
    if (byte == Eot) {
      awaitingSender_ = false;
      EndOfTransfer(now);
      return;
    }
    if (awaitingSender_) {
      // Whatever a sender says before its first block is not ours to act on.
      Trace("ignored before the first block: " + ByteName(byte));
      return;
    }
    // The loader has given up on the transfer; this byte begins a command line.
    Trace("block mode ended by byte " + ByteName(byte));
    mode_ = Mode::Command;
  }
  if (byte == static_cast<std::uint8_t>(Cr)) {
    Dispatch(std::exchange(line_, {}), now);
  } else {
    line_.push_back(static_cast<char>(byte));
  }
}

void SimDevice::Dispatch(const std::string& line, Clock::time_point now) {
  const SimCommand command = ClassifyLine(line, config_);
  log_.AddLine(line);
  std::string trace = "line " + Printable(line) + " (" + std::string(SimCommandName(command)) + ")";

  if (command == SimCommand::Receive) {
    log_.BeginTransfer();
    image_.clear();
    expectedBlock_ = 0;
    frameIndex_ = 0;
  }
  Clock::time_point start = now;
  if (const auto delay = config_.delays.find(command); delay != config_.delays.end())
    start += delay->second;

  if (const auto raw = config_.rawReply.find(command); raw != config_.rawReply.end()) {
    AnswerRaw(raw->second, trace, start);
    // Whatever it said, a device that is still there is now ready for blocks.
    if (command == SimCommand::Receive && !raw->second.hangUp && !raw->second.bytes.empty())
      mode_ = Mode::Blocks;
    return;
  }
  if (config_.unanswered.count(command) != 0) {
    Trace(trace + ": not answered");
    return;
  }

  const auto replaced = config_.answerWith.find(command);
  std::string reply =
      replaced != config_.answerWith.end() ? replaced->second : NormalReply(command, line, config_);
  if (config_.nulInReply.count(command) != 0) reply.insert(reply.size() / 2, 1, '\0');

  const bool trickle = config_.trickleWithoutCr.count(command) != 0;
  if (trickle || config_.streamWithoutCr.count(command) != 0) {
    // Something must flow even when the reply is empty, or the loader would see silence.
    stream_ = Stream{reply.empty() ? std::string(".") : reply, 0, start, trickle};
    Trace(trace + (trickle ? ": trickling " : ": streaming ") + Printable(stream_->text) +
          " without CR");
    return;
  }

  Trace(trace + " -> " + Printable(reply));
  reply += Cr;
  if (config_.crlf) reply += Lf;
  output_.Queue(reply, start, config_.pauseAfterFirstByte, config_.paced);
  if (command == SimCommand::Receive) mode_ = Mode::Blocks;
}

void SimDevice::TakeFrameByte(std::uint8_t byte, Clock::time_point now) {
  if (frame_.empty()) frameStart_ = now;
  frame_.push_back(static_cast<char>(byte));
  if (frame_.size() == FrameSize) FrameComplete(now);
}

void SimDevice::FrameComplete(Clock::time_point now) {
  SimFrame frame = ParseFrame(frame_, expectedBlock_);
  frame.firstIn = frameStart_;
  frame.lastIn = now;
  frame_.clear();
  const int index = frameIndex_++;
  const std::string trace = "frame " + std::to_string(index) + " (block " +
                            std::to_string(frame.number) +
                            (frame.valid ? ", valid)" : ", invalid)");

  if (config_.hangUpAtBlock && *config_.hangUpAtBlock == index) {
    log_.AddFrame(frame, false);
    Trace(trace + ": hanging up");
    hangUpRequested_ = true;
    return;
  }

  const auto raw = config_.rawBlockAnswer.find(index);
  std::uint8_t answer = frame.valid ? Ack : Nak;
  if (config_.faultAtBlock && *config_.faultAtBlock == index) answer = config_.faultByte;
  if (raw != config_.rawBlockAnswer.end()) {
    const SimRawAnswer& replaced = raw->second;
    answer = (replaced.hangUp || replaced.bytes.empty())
                 ? 0
                 : static_cast<std::uint8_t>(replaced.bytes.front());
  }
  frame.answer = answer;
  // A block counts only when it was right and the device said so.
  const bool kept = frame.valid && answer == Ack;
  if (kept) {
    image_.append(frame.data.begin(), frame.data.end());
    ++expectedBlock_;  // wraps after 255
  }
  log_.AddFrame(frame, kept);
  if (raw != config_.rawBlockAnswer.end()) {
    AnswerRaw(raw->second, trace, now);
    return;
  }
  Trace(trace + " -> " + ByteName(answer));
  Answer(answer, now);
}

void SimDevice::EndOfTransfer(Clock::time_point now) {
  mode_ = Mode::Command;
  const SimRawAnswer* raw = config_.rawEotAnswer ? &*config_.rawEotAnswer : nullptr;
  const bool done = raw != nullptr ? !raw->hangUp && !raw->bytes.empty() &&
                                         raw->bytes.front() == static_cast<char>(Ack)
                                   : config_.eotAnswer && *config_.eotAnswer == Ack;
  if (done && !config_.imagePath.empty()) {
    // Written before the ACK goes out, so the file is complete once the loader has it.
    if (const std::string why = WriteImageFile(config_.imagePath, image_); !why.empty()) {
      std::fprintf(stderr, "kelvarn-sim: cannot write the image to %s: %s\n",
                   config_.imagePath.c_str(), why.c_str());
    }
  }
  log_.SetEot(done);
  if (raw != nullptr) {
    AnswerRaw(*raw, "EOT", now);
    return;
  }
  if (!config_.eotAnswer) {
    Trace("EOT: not answered");
    return;
  }
  Trace("EOT -> " + ByteName(*config_.eotAnswer) +
        (done ? ", " + std::to_string(image_.size()) + " bytes received" : std::string()));
  Answer(*config_.eotAnswer, now);
}

void SimDevice::Answer(std::uint8_t byte, Clock::time_point now) {
  output_.Queue(std::string(1, static_cast<char>(byte)), now, {}, config_.paced);
}

void SimDevice::AnswerRaw(const SimRawAnswer& raw, const std::string& trace,
                          Clock::time_point start) {
  if (raw.hangUp) {
    Trace(trace + ": hanging up");
    hangUpRequested_ = true;
  } else if (raw.bytes.empty()) {
    Trace(trace + ": not answered");
  } else if (raw.endless) {
    Trace(trace + ": streaming " + Printable(raw.bytes));
    stream_ = Stream{raw.bytes, 0, start};
  } else {
    Trace(trace + " -> " + Printable(raw.bytes));
    output_.Queue(raw.bytes, start, {}, config_.paced);
  }
}

void SimDevice::Trace(const std::string& text) const {
  if (config_.verbose) std::fprintf(stderr, "kelvarn-sim: %s\n", text.c_str());
}
