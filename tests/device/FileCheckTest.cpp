// The file and access-code checks before anything is sent, and file errors in the transfer.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "device/FileError.h"
#include "device/FirmwareFile.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/FifoAndSocketFiles.h"
#include "tests/support/UnreadableFile.h"

namespace {

struct CheckCase {
  const char* name;
  std::function<std::string(TempDir&)> path;  // what the file field holds
  std::optional<std::string> bootCode;        // unset: the setting is missing
  std::string status;
  ProgramOutcome outcome;
};

class CheckTest : public DeviceTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, StopsBeforeAnythingIsSent) {
  const CheckCase& c = GetParam();
  Attach();
  if (c.bootCode) {
    ::setenv("KELVARN_BOOT_CODE", c.bootCode->c_str(), 1);
  } else {
    ::unsetenv("KELVARN_BOOT_CODE");
  }

  const ProgramOutcome outcome = ProgramPath(c.path(files)).outcome;

  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(sim().Received(), "");
  EXPECT_TRUE(events.stages.empty());
  EXPECT_FALSE(result.transferStarted);
}

const auto goodFile = [](TempDir& dir) { return dir.File("fw.bin", "abc"); };

std::string Fifo(TempDir& dir) { return MakeFifo(dir.Path("fifo")); }

std::string SocketFile(TempDir& dir) { return MakeSocketFile(dir.Path("socket")); }

std::string LinkTo(TempDir& dir, const std::string& target) {
  const std::string path = dir.Path("link");
  std::filesystem::create_symlink(target, path);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTest,
    ::testing::Values(
        CheckCase{"EmptyField", [](TempDir&) { return std::string(); }, TestBootCode,
                  "No file selected", ProgramOutcome::NoFileSelected},
        CheckCase{"Directory", [](TempDir& dir) { return dir.path().string(); }, TestBootCode,
                  "File does not exist", ProgramOutcome::FileMissing},
        CheckCase{"Missing", [](TempDir& dir) { return dir.Path("absent.bin"); }, TestBootCode,
                  "File does not exist", ProgramOutcome::FileMissing},
        CheckCase{"LinkToNothing", [](TempDir& dir) { return LinkTo(dir, dir.Path("absent")); },
                  TestBootCode, "File does not exist", ProgramOutcome::FileMissing},
        // Things with no length of their own: sent, they would go out as EOT alone and the
        // device would be told it was programmed.
        CheckCase{"Fifo", Fifo, TestBootCode, "Not a regular file", ProgramOutcome::NotRegularFile},
        CheckCase{"LinkToFifo", [](TempDir& dir) { return LinkTo(dir, Fifo(dir)); }, TestBootCode,
                  "Not a regular file", ProgramOutcome::NotRegularFile},
        CheckCase{"NullDevice", [](TempDir&) { return std::string("/dev/null"); }, TestBootCode,
                  "Not a regular file", ProgramOutcome::NotRegularFile},
        CheckCase{"EndlessDevice", [](TempDir&) { return std::string("/dev/zero"); }, TestBootCode,
                  "Not a regular file", ProgramOutcome::NotRegularFile},
        CheckCase{"Socket", SocketFile, TestBootCode, "Not a regular file",
                  ProgramOutcome::NotRegularFile},
        // EOT alone as well, and the device erased for it.
        CheckCase{"EmptyFile", [](TempDir& dir) { return dir.File("empty.bin", ""); }, TestBootCode,
                  "File is empty", ProgramOutcome::FileEmpty},
        CheckCase{"LinkToEmptyFile",
                  [](TempDir& dir) { return LinkTo(dir, dir.File("empty.bin", "")); }, TestBootCode,
                  "File is empty", ProgramOutcome::FileEmpty},
        // Has content, but no length to tell it by.
        CheckCase{"ProcFileOfNoLength", [](TempDir&) { return std::string("/proc/self/status"); },
                  TestBootCode, "File is empty", ProgramOutcome::FileEmpty},
        CheckCase{"CodeNotSet", goodFile, std::nullopt, "Boot loader access code not set",
                  ProgramOutcome::AccessCodeMissing},
        CheckCase{"CodeEmpty", goodFile, "", "Boot loader access code not set",
                  ProgramOutcome::AccessCodeMissing},
        CheckCase{"CodeTooShort", goodFile, "12345", "Boot loader access code must be six digits",
                  ProgramOutcome::AccessCodeMalformed},
        CheckCase{"CodeTooLong", goodFile, "1234567", "Boot loader access code must be six digits",
                  ProgramOutcome::AccessCodeMalformed},
        CheckCase{"CodeNotDigits", goodFile, "12a456", "Boot loader access code must be six digits",
                  ProgramOutcome::AccessCodeMalformed},
        CheckCase{"CodeWithSpace", goodFile, "12345 ", "Boot loader access code must be six digits",
                  ProgramOutcome::AccessCodeMalformed}),
    [](const auto& row) { return std::string(row.param.name); });

// A link is what it points to: a link to a file is sent as the file.
TEST_F(DeviceTest, LinkToFileIsSentAsTheFile) {
  Attach();
  const std::string bytes = PatternBytes(300);
  ProgramPath(LinkTo(files, files.File("fw.bin", bytes)));
  EXPECT_EQ(Status(), "Programming done");
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
}

// A file that cannot be opened ends Program with the window's error box text before the
// device hears anything.
TEST_F(DeviceTest, UnreadableFileIsRefusedBeforeAnythingIsSent) {
  const std::optional<std::string> path = UnreadableFile(files);
  if (!path) GTEST_SKIP() << NoUnreadableFile;
  Attach();

  ProgramPath(*path);

  EXPECT_EQ(result.outcome, ProgramOutcome::FileUnreadable);
  EXPECT_EQ(result.fileError, "File access denied.");
  EXPECT_EQ(Status(), "");
  EXPECT_FALSE(result.transferStarted);
  EXPECT_EQ(sim().Received(), "");
}

// The file is opened with the checks: what its name comes to name during the erase does not
// change what is sent.
struct SwapCase {
  const char* name;
  std::function<void(const std::string& path, TempDir&)> swap;
};

class SwapDuringTheErase : public DeviceTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapDuringTheErase, TheFileOpenedAtTheCheckIsSent) {
  Attach();
  const std::string bytes = PatternBytes(1000);
  const std::string path = files.File("fw.bin", bytes);
  bool swapped = false;
  events.onStage = [&](ProgramStage stage, const std::string&) {
    if (stage == ProgramStage::Erasing && !swapped) {
      swapped = true;
      GetParam().swap(path, files);
    }
  };
  const int descriptors = DescriptorsOn(path);

  EXPECT_EQ(ProgramPath(path).outcome, ProgramOutcome::Done);

  EXPECT_TRUE(swapped);
  EXPECT_EQ(Status(), "Programming done");
  EXPECT_EQ(sim().Image(), FilledImage(bytes));
  EXPECT_EQ(DescriptorsOn(path), descriptors) << "a descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwapDuringTheErase,
    ::testing::Values(SwapCase{"Removed", [](const std::string& path,
                                             TempDir&) { std::filesystem::remove(path); }},
                      SwapCase{"ReplacedByAFifo",
                               [](const std::string& path, TempDir&) {
                                 std::filesystem::remove(path);
                                 MakeFifo(path);
                               }},
                      SwapCase{"ReplacedByAnotherFile",
                               [](const std::string& path, TempDir& dir) {
                                 std::filesystem::rename(dir.File("other.bin", "other"), path);
                               }},
                      SwapCase{"ReplacedByAnEmptyFile",
                               [](const std::string& path, TempDir& dir) {
                                 std::filesystem::rename(dir.File("other.bin", ""), path);
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

// A file that fails to be read during the transfer ends Program with the window's error box
// text; the status keeps its text.
TEST_F(DeviceTest, ShrinkingFileIsReadBeyondItsEnd) {
  Attach();
  // Larger than one read of the file, so the shrink is met in mid-transfer.
  const std::string path = files.File("fw.bin", PatternBytes(20'000));
  events.onFrameSent = [&] {
    if (events.progressPositions.size() == 2) std::filesystem::resize_file(path, 5'000);
  };
  const int descriptors = DescriptorsOn(path);

  ProgramPath(path);

  EXPECT_EQ(result.outcome, ProgramOutcome::FileUnreadable);
  EXPECT_EQ(result.fileError, "Read beyond end of file.");
  EXPECT_EQ(DescriptorsOn(path), descriptors) << "a descriptor was left open";
  EXPECT_EQ(Status(), "Programming...");
  EXPECT_TRUE(result.transferStarted);
  EXPECT_EQ(result.bytes, result.bytes / BlockSize * BlockSize) << "whole blocks only";
  EXPECT_FALSE(sim().EotReceived());
  // What reached the device before the shrink was sent whole, nothing after.
  EXPECT_LE(sim().Image().size(), 5'000u);
}

struct ErrorTextCase {
  int code;
  const char* text;
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorTextTest, EveryCodeHasItsText) {
  EXPECT_EQ(FileError(GetParam().code).what(), std::string(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorTextTest,
                         ::testing::Values(ErrorTextCase{2, "File not found"},
                                           ErrorTextCase{3, "Invalid filename"},
                                           ErrorTextCase{4, "Too many open files"},
                                           ErrorTextCase{5, "File access denied"},
                                           ErrorTextCase{100, "Read beyond end of file"},
                                           ErrorTextCase{32, "I/O error 32"},
                                           ErrorTextCase{21, "I/O error 21"}));

// errno as the error box's codes, each from a real failing open.
TEST(FirmwareFileOpen, ErrorsCarryTheBoxCodes) {
  TempDir dir;
  const std::string plain = dir.File("plain", "x");
  struct Case {
    std::string path;
    int code;
  };
  const std::vector<Case> cases = {
      {dir.Path("absent"), 2},
      {plain + "/below-a-file", 2},  // ENOTDIR
      {dir.Path(std::string(5000, 'n')), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    try {
      FirmwareFile file(c.path);
      ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), c.code);
    }
  }
}

// A file the user may not read. Root reads everything, so the open runs as nobody.
TEST(FirmwareFileOpen, UnreadableFileIsAccessDenied) {
  TempDir dir;
  const std::string path = dir.File("locked", "x");
  ::chmod(path.c_str(), 0);
  ::chmod(dir.path().c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    try {
      FirmwareFile file(path);
    } catch (const FileError& error) {
      ::_exit(error.code());
    }
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(FirmwareFileOpen, FifoWithoutWriterDoesNotHangTheOpen) {
  TempDir dir;
  const std::string path = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FirmwareFile file(path);
  EXPECT_TRUE(file.AtEnd());
}

}  // namespace
