// The kelvarn-sim program itself, run as the demo and the scripts run it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "tests/sim/SlaveLine.h"
#include "testkit/ChildProcess.h"
#include "tests/support/TempFiles.h"

namespace {

// One run of the program with its standard output and error in pipes.
class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args) {
    LaunchPlan plan;
    plan.argv = {KELVARN_SIM_PROGRAM};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    plan.output = ChildStream::Pipe();
    plan.errors = ChildStream::Pipe();
    child_ = std::make_unique<ChildProcess>(plan);
  }

  // The first line on standard output, without its newline.
  std::string FirstLine() { return child_->OutputLine(ReplyLimit); }
  // Sends a signal and waits for the exit; the exit status, or -1 when it did not exit normally.
  int Stop(int signal = SIGTERM) {
    child_->Signal(signal);
    return Wait();
  }
  int Wait() {
    const std::optional<ChildExit> exit = child_->Wait(std::chrono::seconds(30));
    if (!exit) return -1;  // still running: killed with the program object
    rest_ = child_->Collect(std::chrono::seconds(5));
    return exit->signalled ? -1 : exit->status;
  }
  // Whatever remains on a stream once the program has ended.
  std::string RestOf(bool error) const { return error ? rest_.err : rest_.out; }

 private:
  std::unique_ptr<ChildProcess> child_;
  ChildOutput rest_;
};

TEST(SimProgram, ServesTheSlaveItPrintsUntilTerminated) {
  TempDir dir;
  const std::string link = dir.Path("com1");
  SimProgram program({"--id", "UNIT", "--link", link, "--delay", "ERASE=0", "--verbose"});
  const std::string slave = program.FirstLine();
  ASSERT_TRUE(slave.starts_with("/dev/")) << slave;
  EXPECT_EQ(std::filesystem::read_symlink(link), slave);
  {
    SlaveLine line(link);
    EXPECT_EQ(line.Exchange("ID"), "UNIT\r");
    EXPECT_EQ(line.Exchange("$P"), "OK\r");
    line.Write(MakeFrame(0, "x"));
    EXPECT_EQ(line.ReadCount(1), "\x06");
  }
  EXPECT_EQ(program.Stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link is removed on exit";
  EXPECT_EQ(program.RestOf(false), "") << "the path is the only output";
  const std::string trace = program.RestOf(true);
  EXPECT_NE(trace.find("line \"ID\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("frame 0 (block 0, valid) -> ACK"), std::string::npos) << trace;
}

TEST(SimProgram, InterruptEndsItCleanly) {
  SimProgram program({});
  ASSERT_TRUE(program.FirstLine().starts_with("/dev/"));
  EXPECT_EQ(program.Stop(SIGINT), 0);
  EXPECT_EQ(program.RestOf(true), "") << "quiet unless asked";
}

TEST(SimProgram, StaleLinkIsReplaced) {
  TempDir dir;
  const std::string link = dir.Path("com1");
  std::filesystem::create_symlink("/dev/pts/nonexistent", link);
  SimProgram program({"--link", link});
  const std::string slave = program.FirstLine();
  EXPECT_EQ(std::filesystem::read_symlink(link), slave);
  EXPECT_EQ(program.Stop(), 0);
}

TEST(SimProgram, RefusesToReplaceAFile) {
  TempDir dir;
  const std::string file = dir.File("com1", "keep me");
  SimProgram program({"--link", file});
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_NE(program.RestOf(true).find("not a symbolic link"), std::string::npos);
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

TEST(SimProgram, HelpPrintsTheUsage) {
  SimProgram program({"--help"});
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.RestOf(false), SimUsage());
}

TEST(SimProgram, BadArgumentsExitWithTwo) {
  SimProgram program({"--delay", "ERASE"});
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_EQ(program.RestOf(false), "") << "no slave path for a run that did not start";
  const std::string error = program.RestOf(true);
  EXPECT_NE(error.find("--delay: expected CMD=MS"), std::string::npos) << error;
  EXPECT_NE(error.find("--help"), std::string::npos) << error;
}

}  // namespace
