// The block transfer against a device whose answers are the fuzzer's bytes, from the first
// block to EOT. Whatever it answers, the loader must put exactly the right frames on the
// line, stop at the first answer that is not ACK (sending no EOT then), send EOT once after
// the last block, report success only when every block and the EOT had their ACK, and move
// the progress bar block by block.
//
// Input: byte 0 picks the firmware file (FileSizes), byte 1 bit 0 how the line ends
// (hang-up, else silence); the rest is what the device answers.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "device/ProgramSequence.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzPort.h"
#include "serial/SerialCom.h"
#include "testkit/RecordingEvents.h"

namespace {

constexpr std::uint8_t Soh = 0x01;
constexpr std::uint8_t Eot = 0x04;
constexpr std::uint8_t Ack = 0x06;

// Empty, one byte, around one block, the number wrap after block 255.
constexpr std::array<std::size_t, 9> FileSizes = {0, 1, 127, 128, 129, 256, 300, 1000, 33'000};

struct Firmware {
  std::string path;
  std::string bytes;
};

std::string Folder;
std::vector<Firmware> Files;

void RemoveFiles() {
  for (const Firmware& file : Files) ::unlink(file.path.c_str());
  if (!Folder.empty()) ::rmdir(Folder.c_str());
}

// Ends on 0xFF and 0x1A in turn, so a fill of the loader's own could not pass for the file's.
std::string FileBytes(std::size_t size, std::size_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = static_cast<std::uint32_t>(seed * 2654435761u + 1);
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 24);
  }
  if (size > 0) bytes.back() = (seed % 2 == 0) ? '\xFF' : '\x1A';
  return bytes;
}

// What the loader must write for the file when `acked` blocks get their ACK: every frame up
// to and including the first unacknowledged one, and EOT when none was refused.
std::string ExpectedWire(const std::string& file, std::size_t acked) {
  const std::size_t blocks = (file.size() + BlockSize - 1) / BlockSize;
  std::string wire;
  for (std::size_t block = 0; block < blocks && block <= acked; ++block) {
    const auto number = static_cast<std::uint8_t>(block & 0xFF);
    wire += static_cast<char>(Soh);
    wire += static_cast<char>(number);
    wire += static_cast<char>(0xFF - number);
    std::string data = file.substr(block * BlockSize, BlockSize);
    data.resize(BlockSize, '\xFF');
    std::uint8_t sum = 0;
    for (const char c : data) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    wire += data;
    wire += static_cast<char>(sum);
  }
  if (acked >= blocks) wire += static_cast<char>(Eot);
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/kelvarn-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  Folder = pattern;
  std::atexit(RemoveFiles);
  for (std::size_t i = 0; i < FileSizes.size(); ++i) {
    Firmware file{Folder + "/firmware-" + std::to_string(i) + ".bin", FileBytes(FileSizes[i], i)};
    std::ofstream out(file.path, std::ios::binary);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
      std::abort();
    }
    Files.push_back(std::move(file));
  }
  ::setenv("KELVARN_BOOT_CODE", "123456", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Firmware& file = Files[data[0] % Files.size()];
  const bool hangUp = (data[1] & 1) != 0;
  const std::uint8_t* answers = data + 2;
  const std::size_t answerCount = size - 2;
  fuzz_port::Feed(answers, answerCount,
                  hangUp ? fuzz_port::LineEnd::HangUp : fuzz_port::LineEnd::Silence);
  FUZZ_REQUIRE(ComOpen(1, "115200,n,8,1"));
  const int purgesAtOpen = fuzz_port::Purges();

  // The reference: how many leading answers are ACK, and whether the EOT had one too.
  const std::size_t blocks = (file.bytes.size() + BlockSize - 1) / BlockSize;
  std::size_t acked = 0;
  while (acked < blocks && acked < answerCount && answers[acked] == Ack) ++acked;
  const bool done = acked == blocks && answerCount > blocks && answers[blocks] == Ack;

  RecordingEvents events;
  ProgramSequence sequence(PortHandles[1], events);
  const bool result = sequence.TransferFirmware(file.path);

  FUZZ_REQUIRE(result == done);
  FUZZ_REQUIRE(fuzz_port::Written() == ExpectedWire(file.bytes, acked));
  // Exactly the answers the loader waited for were read: no more, so none was skipped.
  const std::size_t asked = acked < blocks ? acked + 1 : blocks + 1;
  FUZZ_REQUIRE(fuzz_port::Consumed() == std::min(asked, answerCount));
  // What came before block 0 is thrown away once; nothing between the blocks: every
  // answer is the next byte in.
  FUZZ_REQUIRE(fuzz_port::Purges() == purgesAtOpen + 1);
  FUZZ_REQUIRE(sequence.BlockCounter == static_cast<std::int32_t>(acked));
  FUZZ_REQUIRE(events.progressMaximum == static_cast<int>(file.bytes.size() / BlockSize + 1));
  std::vector<int> positions;
  for (std::size_t i = 1; i <= acked; ++i) positions.push_back(static_cast<int>(i));
  if (done) positions.push_back(0);
  FUZZ_REQUIRE(events.progressPositions == positions);
  FUZZ_REQUIRE(events.stages.empty());

  ComClose(1);
  return 0;
}
