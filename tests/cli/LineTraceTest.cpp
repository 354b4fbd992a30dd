// --trace: every byte each way with its time, where the device stopped answering, and never
// the access code; on both builds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The lines of a trace after its heading, without the time column.
std::vector<std::string> Records(const std::string& trace) {
  std::vector<std::string> records;
  for (const std::string& line : LinesOf(trace)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t rest = line.find_first_not_of(" 0123456789.");
    records.push_back(rest == std::string::npos ? "" : line.substr(rest));
  }
  return records;
}

std::vector<double> Times(const std::string& trace) {
  std::vector<double> times;
  for (const std::string& line : LinesOf(trace)) {
    if (!line.empty() && line[0] != '#') times.push_back(std::stod(line));
  }
  return times;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

class TraceBothBuilds : public ::testing::TestWithParam<FlashBackend> {};

// The device stops answering after two blocks: the trace ends with the third frame and the
// read that timed out after it.
TEST_P(TraceBothBuilds, FailedRunShowsWhereTheDeviceStopped) {
  const FlashRunner runner(GetParam());
  SimConfig config = QuickDevice();
  config.rawBlockAnswer[2] = SimRawAnswer{};
  KelvarnSim sim(config);
  TempDir files;
  const std::string trace = files.path() / "line.trace";

  const FlashResult result = runner.Run(
      {"--port", runner.AttachPort(1, sim.SlavePath()), "--trace", runner.PathArgument(trace),
       "program", runner.PathArgument(files.File("f.bin", PatternBytes(5 * 128, 9)))},
      FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const std::string text = FileText(trace);
  // A busy machine may make a wait's first read run out of time: those lines come and go.
  std::vector<std::string> records;
  for (const std::string& record : Records(text)) {
    if (!StartsWith(record, "RX  timed out") || records.size() >= 17) records.push_back(record);
  }
  ASSERT_GE(records.size(), 17U) << text;
  EXPECT_EQ(records[0], "opened");
  // Who the device is, asked first; then the boot loader's sequence.
  EXPECT_TRUE(StartsWith(records[1], "TX  49 44 0D ")) << records[1];
  EXPECT_TRUE(StartsWith(records[2], "RX  4B 45 4C ")) << records[2];
  EXPECT_TRUE(StartsWith(records[3], "TX  49 56 0D ")) << records[3];
  EXPECT_TRUE(StartsWith(records[4], "RX  31 2E 30 32 0D ")) << records[4];
  records.erase(records.begin() + 1, records.begin() + 5);
  EXPECT_EQ(records[1], "TX  (hidden)  IV ******");
  EXPECT_TRUE(StartsWith(records[2], "TX  0D ")) << records[2];
  EXPECT_TRUE(StartsWith(records[3], "RX  4F 4B 0D ")) << records[3];
  EXPECT_EQ(records[4].substr(0, 13), "TX  24 45 0D ") << records[4];
  EXPECT_NE(records[4].find("  $E."), std::string::npos) << records[4];
  EXPECT_TRUE(StartsWith(records[6], "TX  24 50 0D ")) << records[6];
  EXPECT_TRUE(StartsWith(records[8], "TX  01 00 FF ")) << records[8];
  EXPECT_TRUE(StartsWith(records[9], "RX  06 ")) << records[9];
  EXPECT_TRUE(StartsWith(records[10], "TX  01 01 FE ")) << records[10];
  // A whole frame is one run: SOH, number, complement, 128 bytes, sum.
  EXPECT_EQ(records[8].find("  ", 4), 4 + 132 * 3 - 1) << records[8];
  EXPECT_TRUE(StartsWith(records[12], "TX  01 02 FD ")) << records[12];
  ASSERT_EQ(records.size(), 14U) << text;
  EXPECT_TRUE(StartsWith(records[13], "RX  timed out: no answer on ")) << records[13];
  const std::vector<double> times = Times(text);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << text;
  // The silence before the time-out is in the times: 200 ms and some.
  EXPECT_GE(times.back() - times[times.size() - 2], 150.0) << text;
  for (const std::string* where : {&text, &result.out, &result.err}) {
    EXPECT_EQ(where->find(TestBootCode), std::string::npos) << *where;
  }
}

// A folder and a name with letters beyond ASCII reach the file system as typed.
TEST_P(TraceBothBuilds, NameWithLettersBeyondAscii) {
  const FlashRunner runner(GetParam());
  KelvarnSim sim(QuickDevice());
  TempDir files;
  const std::filesystem::path folder = files.path() /
                                       "Pr\xC3\xBC"
                                       "fling";
  std::filesystem::create_directory(folder);
  const std::string trace = folder / "trace-\xC3\xA4\xE2\x82\xAC.txt";

  const FlashResult result = runner.Run({"--port", runner.AttachPort(1, sim.SlavePath()), "--trace",
                                         runner.PathArgument(trace), "ident"},
                                        FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(Records(FileText(trace)).size(), 5U) << FileText(trace);
  // Nothing landed beside it under another spelling of the name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Pr\xC3\xBC"
                                            "fling"});
}

INSTANTIATE_TEST_SUITE_P(Builds, TraceBothBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// A device that answers the start command with the code it was sent: the trace blanks it.
TEST_F(FlashTest, TraceBlanksTheCodeADeviceSendsBack) {
  SimConfig config = QuickDevice();
  config.bootCode = "654321";
  config.wrongCodeReply = std::string("NO ") + TestBootCode;
  Attach(config);
  const std::string trace = files.path() / "t";

  const FlashResult result =
      Flash({"--trace", trace, "program", files.File("f.bin", PatternBytes(10))});

  EXPECT_EQ(result.exitStatus, 1);
  const std::string text = FileText(trace);
  EXPECT_NE(text.find("NO ******."), std::string::npos) << text;
  EXPECT_EQ(text.find(TestBootCode), std::string::npos) << text;
  EXPECT_EQ(text.find("31 32 33 34 35 36"), std::string::npos) << text;
  EXPECT_EQ(result.err, "Can not start the boot loader\n");
}

// The trace is its owner's alone: a new one, and one left wider by someone or something
// before, which is narrowed before this run's lines go in. A device file keeps its mode.
TEST_F(FlashTest, TraceReadableByItsOwnerOnly) {
  Attach();
  const struct {
    const char* name;
    std::optional<mode_t> before;  // no value: no such file yet
  } cases[] = {
      {"new", std::nullopt}, {"left-0644", 0644}, {"left-0666", 0666}, {"left-0600", 0600}};
  for (const auto& c : cases) {
    const std::string trace = files.path() / c.name;
    if (c.before) {
      std::ofstream(trace) << "an earlier run's lines\n";
      ASSERT_EQ(::chmod(trace.c_str(), *c.before), 0);
    }
    const FlashResult result = Flash({"--trace", trace, "ident"});
    EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
    struct stat status {};
    ASSERT_EQ(::stat(trace.c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 07777, 0600U) << c.name;
    const std::string text = FileText(trace);
    EXPECT_TRUE(StartsWith(text, "# kelvarn-flash trace of ")) << c.name << ": " << text;
    EXPECT_EQ(text.find("an earlier run"), std::string::npos) << c.name << ": " << text;
  }

  // A terminal of the test's own stands for any device file.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  ASSERT_EQ(::chmod(terminal.c_str(), 0644), 0);
  const FlashResult result = Flash({"--trace", terminal, "ident"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  struct stat after {};
  ASSERT_EQ(::stat(terminal.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0644U);
  ::close(master);
}

TEST_F(FlashTest, TraceOnStandardError) {
  Attach();
  const FlashResult result = Flash({"--trace", "-", "ident"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, QuickDevice().identity + ", " + QuickDevice().version + "\n");
  const std::vector<std::string> records = Records(result.err);
  ASSERT_EQ(records.size(), 5U) << result.err;
  EXPECT_TRUE(StartsWith(records[1], "TX  49 44 0D ")) << result.err;
  EXPECT_TRUE(StartsWith(records[3], "TX  49 56 0D ")) << result.err;
}

TEST_F(FlashTest, TraceThatCannotBeWrittenIsAUsageError) {
  Attach();
  const FlashResult result = Flash({"--trace", "/nonexistent/dir/t", "ident"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err.rfind("Can not write the trace /nonexistent/dir/t: ", 0), 0U) << result.err;
  EXPECT_TRUE(sim().Lines().empty());
}

// Several boards: a trace each, named after its port; "-" would mix them and is refused.
TEST(TraceSeveralBoards, OneFilePerBoard) {
  KelvarnSim first(QuickDevice());
  KelvarnSim second(QuickDevice());
  TempDir files;
  const std::string trace = files.path() / "t";

  const FlashResult result = RunFlashProcess(
      {"--port", first.SlavePath(), "--port", second.SlavePath(), "--trace", trace, "ident"},
      FlashEnvironment());

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const KelvarnSim* sim : {&first, &second}) {
    const std::string name = std::filesystem::path(sim->SlavePath()).filename().string();
    const std::string text = FileText(trace + "." + name);
    EXPECT_NE(text.find("# kelvarn-flash trace of " + sim->SlavePath()), std::string::npos) << text;
    EXPECT_EQ(Records(text).size(), 5U) << text;
  }

  const FlashResult mixed = RunFlashProcess(
      {"--port", first.SlavePath(), "--port", second.SlavePath(), "--trace", "-", "ident"},
      FlashEnvironment());
  EXPECT_EQ(mixed.exitStatus, 2);
  EXPECT_NE(mixed.err.find("give a FILE for several boards"), std::string::npos) << mixed.err;
}

}  // namespace
