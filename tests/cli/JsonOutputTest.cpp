// --json: a program follows a run from its events alone, on both builds.
#include <nlohmann/json.hpp>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "tests/cli/JsonLines.h"

namespace {

// Gives one entry per line, in the order of the lines. A line without the field yields "?", so a
// missing value shows up at its own place in a failed comparison instead of shortening the list.
std::vector<std::string> Values(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> values;
  for (const std::string& line : lines) values.push_back(JsonField(line, name).value_or("?"));
  return values;
}

// Does not build on FlashTest: the test makes its own runner, simulator and folder, because the
// port name and the file argument have to come from the runner of the build under test.
class JsonBothBuilds : public ::testing::TestWithParam<FlashBackend> {};

TEST_P(JsonBothBuilds, ProgramRunToldInEvents) {
  const FlashRunner runner(GetParam());
  KelvarnSim sim(QuickDevice());
  TempDir files;
  // 300 bytes make three blocks of 128: two full ones and a last one with 44 bytes of the file.
  // The block numbers, the total and the byte count expected below all follow from this size.
  const std::string image = PatternBytes(300, 4);
  const std::string port = runner.AttachPort(1, sim.SlavePath());

  const FlashResult result = runner.Run(
      {"--json", "--port", port, "program", runner.PathArgument(files.File("f.bin", image))},
      FlashEnvironment());

  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = LinesOf(result.out);
  for (const std::string& line : lines) {
    // JsonField would not notice blanks around the object, since the parser skips them; these two
    // checks do.
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    EXPECT_EQ(JsonField(line, "port"), port) << line;
  }
  const std::vector<std::string> stages = JsonEvents(lines, "stage");
  EXPECT_EQ(Values(stages, "stage"),
            (std::vector<std::string>{"erasing", "erase-ok", "programming", "done"}));
  EXPECT_EQ(Values(stages, "text"),
            (std::vector<std::string>{"Erasing - wait", "Erase OK", "Programming...",
                                      "Programming done"}));
  const std::vector<std::string> progress = JsonEvents(lines, "progress");
  EXPECT_EQ(Values(progress, "block"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Values(progress, "total"), (std::vector<std::string>{"3", "3", "3"}));
  // Must stop the test on failure: with one end event found, lines is not empty and back() is
  // valid. The check after it then proves that this event is also the last line.
  ASSERT_EQ(JsonEvents(lines, "end").size(), 1U) << result.out;
  const std::string& end = lines.back();
  EXPECT_EQ(JsonField(end, "event"), "end");
  EXPECT_EQ(JsonField(end, "command"), "program");
  EXPECT_EQ(JsonField(end, "status"), "0");
  EXPECT_EQ(JsonField(end, "ok"), "true");
  EXPECT_EQ(JsonField(end, "text"), "Programming done");
  EXPECT_EQ(JsonField(end, "transfer"), "true");
  // Counts whole blocks as sent, 3 * 128, not the 300 bytes of the file.
  EXPECT_EQ(JsonField(end, "bytes"), "384");
  // Time and rate differ from run to run, so only their presence is checked.
  EXPECT_TRUE(JsonField(end, "seconds").has_value());
  EXPECT_TRUE(JsonField(end, "rate").has_value());
  EXPECT_EQ(sim.Image(), FilledImage(image));
}

INSTANTIATE_TEST_SUITE_P(Builds, JsonBothBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

struct EndCase {
  const char* name;
  std::vector<std::string> args;  // after --json --port <the sim>; {file}: five blocks
  SimConfig device;
  // Expected twice: as the exit status of the process and as the end event's status field.
  int status;
  const char* text;   // the end event's text
  const char* bytes;  // its bytes field; nullptr: none (not program)
};

// GoogleTest finds this through the parameter's type, so it has to stay in the same namespace as
// EndCase.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

SimConfig WithIdentity(const std::string& identity) {
  SimConfig config = QuickDevice();
  config.identity = identity;
  return config;
}

SimConfig Silent(SimCommand command) {
  SimConfig config = QuickDevice();
  config.unanswered.insert(command);
  return config;
}

SimConfig Answering(SimCommand command, const std::string& line) {
  SimConfig config = QuickDevice();
  config.answerWith[command] = line;
  return config;
}

// Blocks count from 0 here: RefusingBlock(2) lets blocks 0 and 1 through, hence the 256 bytes
// expected in the BlockRefused case.
SimConfig RefusingBlock(int block) {
  SimConfig config = QuickDevice();
  config.faultAtBlock = block;
  return config;
}

// Takes the parameter through WithParamInterface because FlashTest already brings in the test base
// class; TestWithParam would add a second one.
class JsonEnd : public FlashTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(JsonEnd, EndEventCarriesTheResult) {
  const EndCase& c = GetParam();
  Attach(c.device);
  std::vector<std::string> args = {"--json"};
  // The firmware file can only be made here: the case list is built before the fixture and its
  // folder exist, so it carries a placeholder.
  for (const std::string& arg : c.args) {
    args.push_back(arg == "{file}" ? files.File("f.bin", PatternBytes(5 * 128)) : arg);
  }

  const FlashResult result = Flash(args);

  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  // Holds for the failing cases too: with --json the reason is in the end event's text and
  // standard error stays empty.
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> ends = JsonEvents(LinesOf(result.out), "end");
  ASSERT_EQ(ends.size(), 1U) << result.out;
  EXPECT_EQ(LastLine(result.out), ends.front());
  EXPECT_EQ(JsonField(ends.front(), "status"), std::to_string(c.status));
  EXPECT_EQ(JsonField(ends.front(), "ok"), c.status == 0 ? "true" : "false");
  EXPECT_EQ(JsonField(ends.front(), "text"), std::string(c.text));
  // A null bytes must not reach the std::string constructor below, so the case without the field
  // is split off first.
  if (c.bytes == nullptr) {
    EXPECT_FALSE(JsonField(ends.front(), "bytes").has_value());
  } else {
    EXPECT_EQ(JsonField(ends.front(), "bytes"), std::string(c.bytes));
  }
}

// A failed program run still has a bytes field: "0" when the erase fails or the file is missing,
// so that no block was sent. Only the commands other than program leave it out. The identity with
// quotes and a backslash has to read the same after JSON escaping and parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEnd,
    ::testing::Values(
        EndCase{"Ident", {"ident"}, QuickDevice(), 0, "KELVARN KFL-200, 1.02", nullptr},
        EndCase{"IdentWithQuotesAndBackslash",
                {"ident"},
                WithIdentity("KFL \"200\" \\ A"),
                0,
                "KFL \"200\" \\ A, 1.02",
                nullptr},
        EndCase{"IdentNoReply", {"ident"}, Silent(SimCommand::Id), 1, "No reply, Timeout", nullptr},
        EndCase{"Send", {"send", "HELLO"}, QuickDevice(), 0, "HELLO", nullptr},
        EndCase{"BlockRefused",
                {"program", "{file}"},
                RefusingBlock(2),
                1,
                "Programming failed",
                "256"},
        EndCase{"EraseFailed",
                {"program", "{file}"},
                Answering(SimCommand::Erase, "NO"),
                1,
                "Erase failed",
                "0"},
        EndCase{"FileMissing",
                {"program", "/nonexistent/f.bin"},
                QuickDevice(),
                3,
                "File does not exist",
                "0"}),
    [](const auto& row) { return std::string(row.param.name); });

// The port is given directly, with no simulator attached. The failure has to arrive as a single
// JSON line on standard output that names the port.
TEST_F(FlashTest, JsonPortThatCannotBeOpened) {
  const FlashResult result =
      RunFlashProcess({"--json", "--port", "/nonexistent/tty", "ident"}, FlashEnvironment());
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = LinesOf(result.out);
  ASSERT_EQ(lines.size(), 1U) << result.out;
  EXPECT_EQ(JsonField(lines[0], "port"), "/nonexistent/tty");
  EXPECT_EQ(JsonField(lines[0], "status"), "4");
  // Only the path is looked for, so the rest of the message may change.
  EXPECT_NE(JsonField(lines[0], "text").value_or("").find("/nonexistent/tty"), std::string::npos)
      << lines[0];
}

struct Utf8Case {
  const char* name;
  std::vector<std::string> args;  // after --json; {sim}: the device's path
  SimConfig device;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class JsonUtf8 : public FlashTest, public ::testing::WithParamInterface<Utf8Case> {};

// Names and texts that are not UTF-8 still give lines a strict JSON reader takes: the bytes
// that are not UTF-8 come out as U+FFFD.
TEST_P(JsonUtf8, EveryLineIsValidJson) {
  const Utf8Case& c = GetParam();
  Attach(c.device);
  std::vector<std::string> args = {"--json"};
  // The simulator's path is known only after Attach, so it is filled in here.
  for (const std::string& arg : c.args) args.push_back(arg == "{sim}" ? Port() : arg);

  const FlashResult result = RunFlashProcess(args, FlashEnvironment());

  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = LinesOf(result.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // Parses with exceptions on, unlike JsonField, so that the parser's own message gets reported.
    // Catching inside the loop lets the remaining lines be checked as well.
    try {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event.contains("port")) {
        const std::string port = event["port"].get<std::string>();
        EXPECT_EQ(port.find('\xFF'), std::string::npos) << line;
      }
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << error.what() << " in: " << line;
    }
  }
  const std::string replaced = "/dev/kelvarn-\xEF\xBF\xBD";
  EXPECT_NE(result.out.find("\"port\":\"" + replaced + "\""), std::string::npos) << result.out;
}

// Two kinds of bad input: FF never occurs in UTF-8, and E9 80 is the start of a three-byte
// character whose last byte is missing.
SimConfig WithLatin1Identity() {
  SimConfig config = QuickDevice();
  config.identity = "KFL \xFF\xE9\x80";
  return config;
}

// In the file name the hex escape ends at the dot. A letter from a to f or a digit right after
// \xFF would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonUtf8,
    ::testing::Values(Utf8Case{"PortName", {"--port", "/dev/kelvarn-\xFF", "ident"}, QuickDevice()},
                      Utf8Case{"PortNameOfOneOfTwoBoards",
                               {"--port", "{sim}", "--port", "/dev/kelvarn-\xFF", "ident"},
                               WithLatin1Identity()},
                      Utf8Case{"FileName",
                               {"--port", "/dev/kelvarn-\xFF", "program", "/nonexistent/\xFF.bin"},
                               QuickDevice()}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
