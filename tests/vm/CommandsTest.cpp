// The loader's commands through each real driver: identify, a free command, and Program
// of a file that the device must hold byte for byte afterwards.
#include "tests/support/FirmwareImage.h"
#include "tests/vm/VmFixture.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

struct CommandCase {
  const char* args;
  std::string out;  // kelvarn-flash's whole output
  Lines lines;      // what the device received
};

TEST_P(VmPortTest, IdentAndFreeCommandsGetTheirReplies) {
  const CommandCase cases[] = {
      {"ident", "KELVARN KFL-200, 1.02\n", {"ID", "IV"}},
      {"send 'HELLO KELVARN'", "HELLO KELVARN\n", {"HELLO KELVARN"}},
      // What a line discipline not set raw would act on (interrupt, XOFF, XON, erase)
      // travels as it is, both ways.
      {"send \"$(printf 'RAW \\003\\021\\023\\177 END')\"",
       "RAW \x03\x11\x13\x7F END\n",
       {"RAW \x03\x11\x13\x7F END"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.args);
    device().ClearLog();
    const GuestAnswer answer = Run(Flash(port(), c.args));
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, c.out);
    EXPECT_EQ(answer.err, "");
    EXPECT_EQ(device().Lines(), c.lines);
  }
}

// Paced: the device takes the frames at 115200 baud, as a real line would deliver them, so
// each frame costs its 11.5 ms of line time and more through a gadget's relay. The adapter
// carries the whole 256 KiB file: 2048 frames over more than 24 s, a real board's image,
// the one run long enough to show what gives out only over time (a driver's buffers, the
// adapter stalling the guest while the host end reads slowly, the block number wrapping
// eight times). The other drivers carry 33,000 bytes of it: 258 frames, many USB transfers
// each, the block number wrapping past 255 to 0 and 1, the last block filled with 0xFF.
constexpr std::size_t PartSize = 33000;

TEST_P(VmPortTest, ProgramsTheWholeFileByteForByte) {
  SimConfig config = QuickDevice();
  config.paced = true;
  Configure(port(), config);
  const std::string whole = Firmware();
  ASSERT_EQ(whole.size(), 256U * 1024);
  const bool carriesAll = std::string(port().name) == AdapterPort.name;
  const std::string firmware = carriesAll ? whole : whole.substr(0, PartSize);
  const std::string file =
      carriesAll ? "/firmware.bin" : "/tmp/part-" + std::to_string(PartSize) + ".bin";
  const std::string make =
      carriesAll ? "" : "head -c " + std::to_string(PartSize) + " /firmware.bin > " + file + " && ";

  const GuestAnswer answer = Run(make + Flash(port(), "program " + file), 600s);

  EXPECT_EQ(answer.status, 0) << answer.err;
  // The board's identity first: program asks ID and IV before the boot loader.
  EXPECT_EQ(answer.out,
            "Device: KELVARN KFL-200, version 1.02\nErasing - wait\nErase OK\nProgramming...\n"
            "Programming done\n");
  EXPECT_TRUE(device().TransferDone());
  const std::vector<SimFrame> frames = device().Frames();
  EXPECT_EQ(frames.size(), (firmware.size() + FirmwareBlock - 1) / FirmwareBlock);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].valid) << "frame " << i;
    ASSERT_EQ(frames[i].number, static_cast<std::uint8_t>(i)) << "frame " << i;
  }
  EXPECT_TRUE(device().Image() == FilledImage(firmware)) << "the device holds another image";
}

}  // namespace
