// Big and odd firmware files through the window: a megabyte of random bytes, files that end
// in bytes a sender might take for fill or for an end-of-file mark, and paths that name
// something other than a file.
#include <functional>

#include "tests/faults/FaultFixture.h"
#include "tests/support/FifoAndSocketFiles.h"

namespace {

using FirmwareFiles = FaultFixture;

TEST_F(FirmwareFiles, OneMebibyteArrivesByteExact) {
  KelvarnSim& sim = OpenPort(1);
  const std::string bytes = PatternBytes(1u << 20, 11);
  const std::string path = Firmware(bytes);

  const auto took = Timed(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_LE(took, 600s) << "a hang, not a slow line";
  EXPECT_TRUE(sim.TransferDone());
  // A whole number of blocks: the device holds the file and nothing else.
  EXPECT_TRUE(sim.Image() == bytes) << "the image differs from the file";
  EXPECT_EQ(sim.Frames().size(), bytes.size() / BlockSize);
  EXPECT_EQ(form->ProgressBar1->maximum(), static_cast<int>(bytes.size() / BlockSize + 1));
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_EQ(DescriptorsOn(path), 0);
  ExpectNoDescriptorLeft();
}

struct EndingCase {
  std::string name;
  std::string bytes;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

std::string EndingIn(std::size_t size, char last, std::size_t count) {
  std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(size));
  for (std::size_t i = size - count; i < size; ++i) bytes[i] = last;
  return bytes;
}

const EndingCase Endings[] = {
    {"FfAtABlockEnd", EndingIn(256, '\xFF', 3)},
    {"SubAtABlockEnd", EndingIn(384, '\x1A', 5)},
    {"FfInAShortBlock", EndingIn(300, '\xFF', 1)},
    {"SubInAShortBlock", EndingIn(301, '\x1A', 40)},
    {"OnlyFf", std::string(128, '\xFF')},
    {"OnlySub", std::string(200, '\x1A')},
    {"FfAfterSub", EndingIn(129, '\x1A', 2) + "\xFF"},
};

class FileEnding : public FaultFixture, public ::testing::WithParamInterface<EndingCase> {};

// Nothing is cut or added but the fill of a short last block: the device gets the file as
// it is, trailing 0xFF and 0x1A included.
TEST_P(FileEnding, ArrivesAsItIs) {
  const std::string& bytes = GetParam().bytes;
  KelvarnSim& sim = OpenPort(1);
  Firmware(bytes);

  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  const std::string image = sim.Image();
  EXPECT_EQ(image, FilledImage(bytes));
  EXPECT_EQ(image.substr(0, bytes.size()), bytes);
  EXPECT_EQ(sim.Frames().size(), (bytes.size() + BlockSize - 1) / BlockSize)
      << "no block more or less than the file needs";
  ExpectNoDescriptorLeft();
}

INSTANTIATE_TEST_SUITE_P(Endings, FileEnding, ::testing::ValuesIn(Endings),
                         [](const auto& row) { return row.param.name; });

// --- paths that name no file -------------------------------------------------------------

struct SpecialCase {
  std::string name;
  // Makes the thing; gets the fixture for folders and devices of its own.
  std::function<std::string(FaultFixture&)> make;
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

class SpecialPath : public FaultFixture, public ::testing::WithParamInterface<SpecialCase> {
 public:
  static std::string Fifo(FaultFixture& f) { return MakeFifo(f.Scratch("firmware.fifo")); }

  static std::string Socket(FaultFixture& f) {
    return MakeSocketFile(f.Scratch("firmware.socket"));
  }
};

const SpecialCase Specials[] = {
    {"Fifo", SpecialPath::Fifo},
    {"NullDevice", [](FaultFixture&) { return std::string("/dev/null"); }},
    {"EndlessDevice", [](FaultFixture&) { return std::string("/dev/zero"); }},
    {"RandomDevice", [](FaultFixture&) { return std::string("/dev/urandom"); }},
    {"Socket", SpecialPath::Socket},
    // A terminal whose reads would wait for ever: another device's line.
    {"Terminal", [](FaultFixture& f) { return f.AttachDevice(2).SlavePath(); }},
};

// A clear word on the status line, at once, and nothing on the line to the device.
TEST_P(SpecialPath, IsRefusedBeforeAnythingIsSent) {
  KelvarnSim& sim = OpenPort(1);
  const std::string path = GetParam().make(*this);
  form->Edit2->setText(QString::fromStdString(path));
  // The test's own input may be /dev/null already.
  const int openBefore = DescriptorsOn(path);

  const auto took = Timed(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Not a regular file");
  EXPECT_LE(took, 10s) << "a hang on the path";
  EXPECT_TRUE(sim.Received().empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(DescriptorsOn(path), openBefore);
  ExpectControlsFree();
  ExpectIdentWorks();
  ExpectNoDescriptorLeft();
}

INSTANTIATE_TEST_SUITE_P(Paths, SpecialPath, ::testing::ValuesIn(Specials),
                         [](const auto& row) { return row.param.name; });

}  // namespace
