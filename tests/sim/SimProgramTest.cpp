// The kelvarn-sim program itself, run as the demo and the scripts run it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/SlaveLine.h"
#include "tests/support/TempFiles.h"

extern char** environ;

namespace {

// One run of the program with its standard output and error in pipes.
class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args) {
    args.insert(args.begin(), KELVARN_SIM_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int code = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (code != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~SimProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  // The first line on standard output, without its newline.
  std::string FirstLine() {
    std::string line;
    while (line.empty() || line.back() != '\n') {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(ReplyLimit.count())) <= 0) return line;
      char c = 0;
      if (::read(out_, &c, 1) != 1) return line;
      line += c;
    }
    line.pop_back();
    return line;
  }
  // Sends a signal and waits for the exit; the exit status, or -1 when it did not exit normally.
  int Stop(int signal = SIGTERM) {
    ::kill(pid_, signal);
    return Wait();
  }
  int Wait() {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Whatever remains on a stream once the program has ended.
  std::string RestOf(bool error) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(error ? err_ : out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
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
