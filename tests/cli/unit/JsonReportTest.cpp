// The events of a --json run, line for line: the fields in their order, the numbers, and
// texts that are not UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Flash.h"

namespace {

// Compares the whole text a report writes to its stream, so field order, spacing and the closing
// newline count as much as the values. Each test builds a report from a port name and a string
// stream, calls its events and reads the stream; the port leads each line. The line that ends a
// run has a table of its own: a case gives command, result and the fields peculiar to it, and one
// shared body adds the rest.
TEST(JsonReportLines, StagesAndProgress) {
  std::ostringstream out;
  const auto report = JsonReport("COM3", out);
  report->Stage(ProgramStage::Erasing);
  report->Stage(ProgramStage::EraseConfirmed);
  report->Stage(ProgramStage::Transferring);
  report->Progress(1, 2049);
  // The bar put back to 0 at the end is no block: the "done" stage tells of it.
  report->Progress(0, 2049);
  report->Stage(ProgramStage::Done);
  // Six calls give five lines, as the second progress call writes none. The stage words are not
  // the enumerators' names: EraseConfirmed is written as "erase-ok" and Transferring as
  // "programming".
  EXPECT_EQ(out.str(),
            "{\"port\":\"COM3\",\"event\":\"stage\",\"stage\":\"erasing\",\"text\":\"Erasing - "
            "wait\"}\n"
            "{\"port\":\"COM3\",\"event\":\"stage\",\"stage\":\"erase-ok\",\"text\":\"Erase "
            "OK\"}\n"
            "{\"port\":\"COM3\",\"event\":\"stage\",\"stage\":\"programming\",\"text\":"
            "\"Programming...\"}\n"
            "{\"port\":\"COM3\",\"event\":\"progress\",\"block\":1,\"total\":2049}\n"
            "{\"port\":\"COM3\",\"event\":\"stage\",\"stage\":\"done\",\"text\":\"Programming "
            "done\"}\n");
}

// A program run's result with the device's answers and the image's fingerprint.
RunResult WithImage(RunResult result) {
  // The table's braced results set just the first five members by position; these four are set by
  // name. A program case that skips this helper expects null for each of them.
  result.id = "KELVARN KFL-200";
  result.version = "1.02";
  // Differs from the 262144 bytes of the case that uses it, so a report that mixed up the two
  // numbers would fail.
  result.size = 262000;
  result.sha256 = std::string(64, 'c');
  return result;
}

struct EndCase {
  const char* name;
  FlashCommand command;
  RunResult result;
  // The fields after "event", without the closing brace, which the test body adds.
  std::string line;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside EndCase; a failure
// then shows the case's name.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class JsonEndLine : public ::testing::TestWithParam<EndCase> {};

TEST_P(JsonEndLine, CarriesTheResult) {
  std::ostringstream out;
  // The report is a temporary that is gone after this statement; the stream outlives it and holds
  // the line.
  JsonReport("/dev/ttyUSB0", out)->Finished(GetParam().command, GetParam().result);
  EXPECT_EQ(out.str(), "{\"port\":\"/dev/ttyUSB0\",\"event\":\"end\"," + GetParam().line + "}\n");
}

// Just the program command adds the fields from "transfer" on. The rate comes from the unrounded
// time: 262144 / 24.01234 is 10917.05, written 10917.1, where the rounded 24.012 would give
// 10917.2. Zero seconds give a rate of 0.0 instead of a division. In the last case FF is one bad
// byte and E9 80 the start of a three-byte character cut short, hence two replacements.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEndLine,
    ::testing::Values(
        EndCase{"Ident",
                FlashCommand::Ident,
                {ExitStatus::Success, "KELVARN KFL-200, 1.02", false, 0, 0},
                "\"command\":\"ident\",\"status\":0,\"ok\":true,\"text\":\"KELVARN KFL-200, "
                "1.02\""},
        EndCase{"SendFailed",
                FlashCommand::Send,
                {ExitStatus::DeviceFailed, "No reply, Timeout", false, 0, 0},
                "\"command\":\"send\",\"status\":1,\"ok\":false,\"text\":\"No reply, Timeout\""},
        // Seconds to the millisecond, the rate to a tenth of a byte per second.
        EndCase{"Programmed", FlashCommand::Program,
                WithImage({ExitStatus::Success, "Programming done", true, 262144, 24.01234}),
                "\"command\":\"program\",\"status\":0,\"ok\":true,\"text\":\"Programming done\","
                "\"transfer\":true,\"bytes\":262144,\"seconds\":24.012,\"rate\":10917.1,"
                "\"id\":\"KELVARN KFL-200\",\"version\":\"1.02\",\"size\":262000,"
                "\"sha256\":\"" +
                    std::string(64, 'c') + "\""},
        EndCase{"ProgramNeverStarted",
                FlashCommand::Program,
                {ExitStatus::FileProblem, "File does not exist", false, 0, 0},
                "\"command\":\"program\",\"status\":3,\"ok\":false,\"text\":\"File does not "
                "exist\",\"transfer\":false,\"bytes\":0,\"seconds\":0.0,\"rate\":0.0,\"id\":null,"
                "\"version\":null,\"size\":null,\"sha256\":null"},
        EndCase{"BytesAboveFourGiB",
                FlashCommand::Program,
                {ExitStatus::Success, "Programming done", true, 5000000000ULL, 2.5},
                "\"command\":\"program\",\"status\":0,\"ok\":true,\"text\":\"Programming done\","
                "\"transfer\":true,\"bytes\":5000000000,\"seconds\":2.5,\"rate\":2000000000.0,"
                "\"id\":null,\"version\":null,\"size\":null,\"sha256\":null"},
        // Several lines, quotes, a backslash and control characters are escaped, not cut.
        EndCase{"TextThatNeedsEscapes",
                FlashCommand::Ident,
                {ExitStatus::Success, "KFL \"200\" \\ A\n\tnext\x01", false, 0, 0},
                "\"command\":\"ident\",\"status\":0,\"ok\":true,\"text\":\"KFL \\\"200\\\" \\\\ "
                "A\\n\\tnext\\u0001\""},
        EndCase{"TextNotUtf8",
                FlashCommand::Ident,
                {ExitStatus::Success, "KFL \xFF\xE9\x80", false, 0, 0},
                "\"command\":\"ident\",\"status\":0,\"ok\":true,\"text\":\"KFL "
                "\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& row) { return std::string(row.param.name); });

// The device's answers before the boot loader; one not given is null.
TEST(JsonReportLines, IdentityEvent) {
  std::ostringstream out;
  const auto report = JsonReport("COM3", out);
  report->Identified(std::string("KELVARN KFL-200"), std::string("1.02"));
  // An answer not given keeps its key in the line.
  report->Identified(std::nullopt, std::string("1.02"));
  EXPECT_EQ(out.str(),
            "{\"port\":\"COM3\",\"event\":\"identity\",\"id\":\"KELVARN KFL-200\",\"version\":"
            "\"1.02\"}\n"
            "{\"port\":\"COM3\",\"event\":\"identity\",\"id\":null,\"version\":\"1.02\"}\n");
}

// The port's name gets the same treatment as the texts: its one bad byte FF becomes the three
// bytes of U+FFFD.
TEST(JsonReportLines, PortThatIsNotUtf8) {
  std::ostringstream out;
  JsonReport("/dev/kelvarn-\xFF", out)->Stage(ProgramStage::Erasing);
  EXPECT_EQ(out.str(),
            "{\"port\":\"/dev/kelvarn-\xEF\xBF\xBD\",\"event\":\"stage\",\"stage\":\"erasing\","
            "\"text\":\"Erasing - wait\"}\n");
}

}  // namespace
