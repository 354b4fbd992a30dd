// --log FILE: a line per attempt, whatever its end, on both builds; lines of many boards and
// of two commands at once stay whole. And --expect-id/--expect-version: a board that is not
// the one expected hears nothing after IV.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"

namespace {

using Json = nlohmann::ordered_json;  // keeps the fields in the order written

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each line of the log as JSON; a line that is not one object fails the test.
std::vector<Json> LogRecords(const std::string& path) {
  std::vector<Json> records;
  const std::string text = FileText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
  for (const std::string& line : LinesOf(text)) {
    Json record = Json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << line;
    records.push_back(std::move(record));
  }
  return records;
}

// The hash by another hand than ours.
std::string Sha256Sum(const std::string& path) {
  std::FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return "";
  std::array<char, 65> digest{};
  const std::size_t got = std::fread(digest.data(), 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest.data(), got);
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char whole[40];
  std::snprintf(whole, sizeof whole, "%s.%03dZ", text, static_cast<int>(ms));
  return whole;
}

std::string LoaderVersion() {
  const std::string out = RunFlashProcess({"--version"}).out;
  const std::string lead = "kelvarn-flash ";
  return out.rfind(lead, 0) == 0 ? out.substr(lead.size(), out.find('\n') - lead.size()) : out;
}

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class AttemptLogBuilds : public ::testing::TestWithParam<FlashBackend> {};

// One attempt of each end: done, a block refused, the wrong device, a boot loader that
// refuses the access code, a port that does not open and a file that is not there; every
// field, the hash by sha256sum.
TEST_P(AttemptLogBuilds, EveryEndLeavesItsRecord) {
  const FlashRunner runner(GetParam());
  TempDir files;
  const std::string log = files.Path("attempts.log");
  const std::string image = PatternBytes(7 * 128 + 3, 4);
  const std::string file = files.File("f.bin", image);
  const std::string hash = Sha256Sum(file);
  ASSERT_EQ(hash.size(), 64U);
  SimConfig failing = QuickDevice();
  failing.faultAtBlock = 2;
  SimConfig other = QuickDevice();
  other.identity = "KELVARN KFL-300";
  SimConfig locked = QuickDevice();
  locked.bootCode = "654321";
  KelvarnSim good(QuickDevice());
  KelvarnSim failed(failing);
  KelvarnSim wrong(other);
  KelvarnSim refusing(locked);
  const std::string goodPort = runner.AttachPort(1, good.SlavePath());
  const std::string failedPort = runner.AttachPort(2, failed.SlavePath());
  const std::string wrongPort = runner.AttachPort(3, wrong.SlavePath());
  const std::string refusingPort = runner.AttachPort(4, refusing.SlavePath());
  const std::string missingPort =
      GetParam() == FlashBackend::Native ? files.Path("no-such-tty") : "COM7";
  if (GetParam() == FlashBackend::Wine) runner.AttachPort(7, files.Path("no-such-tty"));
  const std::string fileArgument = runner.PathArgument(file);
  const std::string missingFile = runner.PathArgument(files.Path("missing.bin"));
  const std::string logArgument = runner.PathArgument(log);
  const std::string before = UtcNow();

  const auto program = [&](const std::string& port, const std::string& path,
                           std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--port", port, "--log", logArgument};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"program", path});
    return runner.Run(args, FlashEnvironment());
  };
  EXPECT_EQ(program(goodPort, fileArgument).exitStatus, 0);
  EXPECT_EQ(program(failedPort, fileArgument).exitStatus, 1);
  EXPECT_EQ(program(wrongPort, fileArgument, {"--expect-id", "KELVARN KFL-200"}).exitStatus, 6);
  EXPECT_EQ(program(refusingPort, fileArgument).exitStatus, 1);
  EXPECT_EQ(program(missingPort, fileArgument).exitStatus, 4);
  EXPECT_EQ(program(goodPort, missingFile).exitStatus, 3);
  const std::string after = UtcNow();

  const std::string text = FileText(log);
  EXPECT_EQ(text.find(TestBootCode), std::string::npos) << text;
  const std::vector<Json> records = LogRecords(log);
  ASSERT_EQ(records.size(), 6U) << text;
  const std::vector<std::string> fields = {
      "time",   "host",    "port",   "adapter", "id",   "version", "file",    "size",
      "sha256", "command", "status", "ok",      "text", "bytes",   "seconds", "loader"};
  const std::string version = LoaderVersion();
  for (const Json& record : records) {
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, fields) << record.dump();
    const std::string time = record["time"].get<std::string>();
    EXPECT_TRUE(
        std::regex_match(time, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z")))
        << time;
    EXPECT_LE(before, time);
    EXPECT_LE(time, after);
    EXPECT_TRUE(SameText(record["host"].get<std::string>(), HostName())) << record.dump();
    EXPECT_TRUE(record["adapter"].is_null()) << record.dump();  // pseudo-terminals
    EXPECT_EQ(record["command"], "program");
    EXPECT_EQ(record["ok"], record["status"] == 0);
    EXPECT_EQ(record["loader"], version);
  }
  struct Expected {
    std::string port;
    Json id, version, file, size, sha256;
    int status;
    std::string text;
    std::uint64_t bytes;
  };
  const Json full = static_cast<std::int64_t>(image.size());
  const std::vector<Expected> expected = {
      {goodPort, "KELVARN KFL-200", "1.02", fileArgument, full, hash, 0, "Programming done",
       8 * 128},
      {failedPort, "KELVARN KFL-200", "1.02", fileArgument, full, hash, 1, "Programming failed",
       2 * 128},
      {wrongPort, "KELVARN KFL-300", "1.02", fileArgument, full, hash, 6,
       "not the device expected: ID was \"KELVARN KFL-300\", expected \"KELVARN KFL-200\"", 0},
      {refusingPort, "KELVARN KFL-200", "1.02", fileArgument, full, hash, 1,
       "Can not start the boot loader", 0},
      {missingPort, nullptr, nullptr, fileArgument, nullptr, nullptr, 4, "", 0},
      {goodPort, nullptr, nullptr, missingFile, nullptr, nullptr, 3, "File does not exist", 0},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& record = records[i];
    const Expected& e = expected[i];
    EXPECT_EQ(record["port"], e.port) << i;
    EXPECT_EQ(record["id"], e.id) << i;
    EXPECT_EQ(record["version"], e.version) << i;
    EXPECT_EQ(record["file"], e.file) << i;
    EXPECT_EQ(record["size"], e.size) << i;
    EXPECT_EQ(record["sha256"], e.sha256) << i;
    EXPECT_EQ(record["status"], e.status) << i;
    if (!e.text.empty()) {
      EXPECT_EQ(record["text"], e.text) << i;
    }
    EXPECT_EQ(record["bytes"], e.bytes) << i;
    EXPECT_TRUE(record["seconds"].is_number()) << i;
  }
  // The port that did not open says why.
  EXPECT_FALSE(records[4]["text"].get<std::string>().empty());
  // The wrong device heard ID and IV, nothing after.
  EXPECT_EQ(wrong.Lines(), (std::vector<std::string>{"ID", "IV"}));
}

// A log that cannot be opened stops the run before the device hears anything.
TEST_P(AttemptLogBuilds, UnopenableLogStopsTheRunFirst) {
  const FlashRunner runner(GetParam());
  TempDir files;
  KelvarnSim device(QuickDevice());
  const std::string port = runner.AttachPort(1, device.SlavePath());
  const std::string file = runner.PathArgument(files.File("f.bin", PatternBytes(300)));
  for (const std::string& log : {runner.PathArgument(files.path().string()),
                                 runner.PathArgument(files.Path("none/x.log"))}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"program", file}, std::vector<std::string>{"ident"}}) {
      std::vector<std::string> args = {"--port", port, "--log", log};
      args.insert(args.end(), command.begin(), command.end());
      const FlashResult result = WithUnixLineEnds(runner.Run(args, FlashEnvironment()));
      EXPECT_EQ(result.exitStatus, 3) << log;
      EXPECT_EQ(result.err.rfind("Can not write the log " + log + ": ", 0), 0U) << result.err;
    }
    // Several boards: the same, before any board starts.
    const FlashResult several = WithUnixLineEnds(runner.Run(
        {"--port", port, "--port", port, "--log", log, "program", file}, FlashEnvironment()));
    EXPECT_EQ(several.exitStatus, 3) << several.err;
    EXPECT_EQ(several.err.rfind("Can not write the log " + log + ": ", 0), 0U) << several.err;
  }
  EXPECT_EQ(device.Received(), "");
}

// Several boards, the second not the one expected: it hears nothing after IV, the others are
// programmed, and the ID shows in the boards' lines.
TEST_P(AttemptLogBuilds, WrongBoardAmongSeveralGetsNothingAfterIv) {
  const FlashRunner runner(GetParam());
  TempDir files;
  SimConfig other = QuickDevice();
  other.version = "2.00";
  KelvarnSim first(QuickDevice());
  KelvarnSim second(other);
  KelvarnSim third(QuickDevice());
  const std::string image = PatternBytes(5 * 128, 2);
  const std::vector<std::string> ports = {runner.AttachPort(1, first.SlavePath()),
                                          runner.AttachPort(2, second.SlavePath()),
                                          runner.AttachPort(3, third.SlavePath())};
  const FlashResult result = WithUnixLineEnds(
      runner.Run({"--port", ports[0], "--port", ports[1], "--port", ports[2], "--expect-version",
                  "1\\..*", "--expect-id", "KELVARN KFL-[0-9]+", "program",
                  runner.PathArgument(files.File("f.bin", image))},
                 FlashEnvironment()));

  EXPECT_EQ(result.exitStatus, 6) << result.err;
  EXPECT_EQ(first.Image(), FilledImage(image));
  EXPECT_EQ(third.Image(), FilledImage(image));
  EXPECT_EQ(second.Lines(), (std::vector<std::string>{"ID", "IV"}));
  EXPECT_TRUE(second.Frames().empty());
  EXPECT_NE(result.err.find(ports[1] +
                            ": not the device expected: IV was \"2.00\", expected \"1\\..*\"\n"),
            std::string::npos)
      << result.err;
  for (const std::string& port : ports) {
    EXPECT_NE(result.out.find(port + ": Device: KELVARN KFL-200, version "), std::string::npos)
        << result.out;
  }
}

// Long replies matched on a board's thread: libstdc++'s matcher goes deeper with every
// character, and a thread's stack (smaller under Wine) held 4095 characters against
// "(K|L)*" no longer. Answers up to 256 bytes are matched; a longer one, up to the longest
// line there is, is refused without being matched.
TEST_P(AttemptLogBuilds, LongRepliesAreMatchedOnABoardsThreadOrRefused) {
  const FlashRunner runner(GetParam());
  TempDir files;
  const std::string file = runner.PathArgument(files.File("f.bin", PatternBytes(200)));
  struct Row {
    std::size_t length;
    const char* pattern;
    int status;
  };
  for (const Row& row : {Row{256, "(K|L)*", 0}, Row{256, "((K|L)|(M|N))*", 0}, Row{256, "K.*X", 6},
                         Row{257, "K*", 6}, Row{ComReplyLimit - 1, "(K|L)*", 6}}) {
    SimConfig longId = QuickDevice();
    longId.identity = std::string(row.length, 'K');
    KelvarnSim first(longId);
    KelvarnSim second(longId);
    const std::vector<std::string> ports = {runner.AttachPort(1, first.SlavePath()),
                                            runner.AttachPort(2, second.SlavePath())};
    const FlashResult result =
        WithUnixLineEnds(runner.Run({"--port", ports[0], "--port", ports[1], "--hung-after", "20",
                                     "--expect-id", row.pattern, "program", file},
                                    FlashEnvironment()));
    const std::string name = std::to_string(row.length) + " " + row.pattern;
    EXPECT_FALSE(result.hung) << name;
    EXPECT_EQ(result.exitStatus, row.status) << name << "\n" << result.err.substr(0, 2000);
    if (row.length > 256) {
      EXPECT_NE(result.err.find(
                    ports[1] + ": not the device expected: ID was " + std::to_string(row.length) +
                    " bytes long, more than the 256 matched against \"" + row.pattern + "\"\n"),
                std::string::npos)
          << name << "\n"
          << result.err.substr(0, 2000);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, AttemptLogBuilds,
                         ::testing::Values(FlashBackend::Native, FlashBackend::Wine),
                         [](const auto& row) { return FlashBackendName(row.param); });

// Two commands at once, fifty boards each, one log: a hundred whole lines.
TEST(AttemptLogShared, TwoCommandsOfFiftyBoardsAppendWholeLines) {
  TempDir files;
  const std::string log = files.Path("shared.log");
  const std::string file = files.File("f.bin", PatternBytes(3 * 128 + 1, 8));
  std::vector<std::unique_ptr<KelvarnSim>> devices;
  std::vector<std::string> commands[2];
  for (int c = 0; c < 2; ++c) {
    commands[c] = {"--log", log};
    for (int i = 0; i < 50; ++i) {
      devices.push_back(std::make_unique<KelvarnSim>(QuickDevice()));
      commands[c].insert(commands[c].end(), {"--port", devices.back()->SlavePath()});
    }
    commands[c].insert(commands[c].end(), {"--quiet", "program", file});
  }
  FlashProcess one(commands[0], FlashEnvironment());
  FlashProcess two(commands[1], FlashEnvironment());
  const FlashResult first = one.Wait(std::chrono::seconds(120));
  const FlashResult second = two.Wait(std::chrono::seconds(120));
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;

  const std::vector<Json> records = LogRecords(log);
  ASSERT_EQ(records.size(), 100U);
  std::set<std::string> ports;
  for (const Json& record : records) {
    EXPECT_EQ(record["status"], 0) << record.dump();
    ports.insert(record["port"].get<std::string>());
  }
  EXPECT_EQ(ports.size(), 100U);  // every board once
}

}  // namespace
