// What the block transfer hands to the OS, call by call: each frame in one write of all its
// 132 bytes, the EOT in one more; a driver that takes only part of a write gets the rest in
// further calls before the answer is read, so the device always sees whole frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/ProgramSequence.h"
#include "testkit/RecordingEvents.h"
#include "testkit/ScriptedLine.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr std::size_t FrameBytes = 132;
const std::string Eot = "\x04";

// The frames of a file as the device must receive them, worked out here on their own:
// SOH, n, 255 - n, the data filled to 128 bytes with 0xFF, the sum of the data.
std::vector<std::string> FramesOf(const std::string& file) {
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < file.size(); at += 128) {
    const auto number = static_cast<unsigned char>((at / 128) & 0xFF);
    std::string data = file.substr(at, 128);
    data.resize(128, '\xFF');
    unsigned sum = 0;
    for (const char c : data) sum += static_cast<unsigned char>(c);
    std::string frame;
    frame += '\x01';
    frame += static_cast<char>(number);
    frame += static_cast<char>(255 - number);
    frame += data;
    frame += static_cast<char>(sum & 0xFF);
    frames.push_back(frame);
  }
  return frames;
}

class TransferWrites : public ::testing::Test {
 protected:
  // Opens the port on a line that answers `answers` and whose writes take at most
  // `takeAtMost` bytes each, then runs the transfer of `file`.
  bool Transfer(const std::string& file, const std::string& answers,
                std::size_t takeAtMost = std::string::npos) {
    line.Reset(answers, ScriptedLine::End::Silence, takeAtMost);
    EXPECT_TRUE(port.Open("115200,n,8,1"));
    events.onFrameSent = [this] { wireAtFrameSent.push_back(line.Wire().size()); };
    const bool done = sequence.TransferFirmware(dir.File("firmware.bin", file));
    port.Close();
    return done;
  }

  ScriptedLine line;
  SerialPort port{"scripted", line};
  TempDir dir;
  RecordingEvents events;
  ProgramSequence sequence{port, events};
  // How much of the wire had gone out each time a frame or the EOT was reported sent.
  std::vector<std::size_t> wireAtFrameSent;
};

struct FileCase {
  const char* name;
  std::string file;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class OneWritePerFrame : public TransferWrites, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OneWritePerFrame, EachFrameIsOneCallOfAllItsBytesAndTheEotOneMore) {
  const std::string& file = GetParam().file;
  const std::vector<std::string> frames = FramesOf(file);

  EXPECT_TRUE(Transfer(file, std::string(frames.size() + 1, '\x06')));

  const std::vector<ScriptedLine::WriteCall>& writes = line.Writes();
  ASSERT_EQ(writes.size(), frames.size() + 1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(writes[i].asked.size(), FrameBytes);
    EXPECT_EQ(writes[i].asked, frames[i]);
    EXPECT_EQ(writes[i].taken, FrameBytes);
  }
  EXPECT_EQ(writes.back().asked, Eot);
  EXPECT_EQ(line.AnswersRead(), frames.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Files, OneWritePerFrame,
                         ::testing::Values(FileCase{"Empty", ""},
                                           FileCase{"OneByte", std::string(1, '\0')},
                                           FileCase{"ExactlyOneBlock", PatternBytes(128)},
                                           FileCase{"ShortLastBlock", PatternBytes(300)},
                                           FileCase{"NumbersWrapAfter255", PatternBytes(33000)}),
                         [](const auto& row) { return std::string(row.param.name); });

class ShortWrites : public TransferWrites, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ShortWrites, TheRestOfAFrameFollowsUntilAllOfItIsTakenBeforeTheAnswerIsRead) {
  const std::size_t takeAtMost = GetParam();
  const std::string file = PatternBytes(300);
  const std::vector<std::string> frames = FramesOf(file);

  EXPECT_TRUE(Transfer(file, std::string(frames.size() + 1, '\x06'), takeAtMost));

  std::string wire;
  for (const std::string& frame : frames) wire += frame;
  wire += Eot;
  EXPECT_EQ(line.Wire(), wire);
  // Every frame was whole on the line before its answer was read.
  EXPECT_EQ(wireAtFrameSent, (std::vector<std::size_t>{132, 264, 396, 397}));

  // Each call after a short one asks for exactly what is left of the frame.
  const std::vector<ScriptedLine::WriteCall>& writes = line.Writes();
  const std::size_t callsPerFrame = (FrameBytes + takeAtMost - 1) / takeAtMost;
  ASSERT_EQ(writes.size(), frames.size() * callsPerFrame + 1);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::size_t done = 0;
    for (std::size_t c = 0; c < callsPerFrame; ++c) {
      SCOPED_TRACE("frame " + std::to_string(f) + ", call " + std::to_string(c));
      const ScriptedLine::WriteCall& call = writes[f * callsPerFrame + c];
      EXPECT_EQ(call.asked, frames[f].substr(done));
      done += call.taken;
    }
    EXPECT_EQ(done, FrameBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(TakeAtMost, ShortWrites, ::testing::Values(1, 5, 64, 131),
                         [](const auto& row) { return std::to_string(row.param) + "Bytes"; });

TEST_F(TransferWrites, AFailedWriteEndsItsFrameAndOnlyTheAnswerDecides) {
  const std::string file = PatternBytes(300);
  const std::vector<std::string> frames = FramesOf(file);
  // The second frame's write is refused after the driver took part of it; the device
  // answers every frame with ACK all the same.
  line.Reset(std::string(frames.size() + 1, '\x06'), ScriptedLine::End::Silence, 100);
  line.FailWritesFrom(3);
  ASSERT_TRUE(port.Open("115200,n,8,1"));
  const bool done = sequence.TransferFirmware(dir.File("firmware.bin", file));
  port.Close();

  // Nothing more of the refused frame was sent; the later writes fail too, yet every
  // answer was read and decided the outcome.
  EXPECT_TRUE(done);
  EXPECT_EQ(line.Wire(), frames[0] + frames[1].substr(0, 100));
  const std::vector<ScriptedLine::WriteCall>& writes = line.Writes();
  ASSERT_EQ(writes.size(), 6u);  // two calls each for frames 0 and 1, one each for 2 and EOT
  EXPECT_EQ(writes[4].asked, frames[2]);
  EXPECT_EQ(writes[5].asked, Eot);
  EXPECT_EQ(line.AnswersRead(), frames.size() + 1);
}

TEST_F(TransferWrites, ACommandLineIsItsTextInOneCallAndTheCrInAnother) {
  line.Reset("");
  ASSERT_TRUE(port.Open("115200,n,8,1"));
  port.SendCommand("$P");
  port.Close();

  const std::vector<ScriptedLine::WriteCall>& writes = line.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].asked, "$P");
  EXPECT_EQ(writes[1].asked, "\r");
}

}  // namespace
