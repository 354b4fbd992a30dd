// The loader's commands through each real driver: identify, a free command, and Program
// of a 256 KiB file that the device must hold byte for byte afterwards.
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

// Paced: the device takes the frames at 115200 baud, as a real line would deliver them.
TEST_P(VmPortTest, ProgramsTheWholeFileByteForByte) {
  SimConfig config = QuickDevice();
  config.paced = true;
  Configure(port(), config);
  const std::string firmware = Firmware();
  ASSERT_EQ(firmware.size(), 256U * 1024);

  const GuestAnswer answer = Run(Flash(port(), "program /firmware.bin"), 600s);

  EXPECT_EQ(answer.status, 0) << answer.err;
  EXPECT_EQ(answer.out, "Erasing - wait\nErase OK\nProgramming...\nProgramming done\n");
  EXPECT_TRUE(device().TransferDone());
  const std::vector<SimFrame> frames = device().Frames();
  EXPECT_EQ(frames.size(), firmware.size() / FirmwareBlock);
  for (const SimFrame& frame : frames) ASSERT_TRUE(frame.valid);
  EXPECT_TRUE(device().Image() == FilledImage(firmware)) << "the device holds another image";
}

}  // namespace
