// Once the start command has gone out, kelvarn-flash program holds no copy of the access
// code in its memory (the environment it was started with aside), while it goes on with
// the erase: its memory is read from outside, through /proc, during that wait.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/FlashFixture.h"
#include "tests/cli/FlashProcess.h"

namespace {

constexpr const char* DistinctCode = "907153";

struct Range {
  unsigned long from = 0;
  unsigned long to = 0;
};

// Where the environment strings lie (fields 50 and 51 of /proc/PID/stat).
Range EnvironmentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks, start after its ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  Range range;
  for (int number = 3; fields >> field; ++number) {
    if (number == 50) range.from = std::stoul(field);
    if (number == 51) range.to = std::stoul(field);
  }
  return range;
}

// The addresses of every copy of `text` in the process's writable memory, outside `skip`.
std::vector<unsigned long> CopiesIn(int pid, const std::string& text, Range skip) {
  std::vector<unsigned long> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  EXPECT_GE(memory, 0);
  if (memory < 0) return found;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string span, mode;
    fields >> span >> mode;
    if (mode.size() < 2 || mode[0] != 'r' || mode[1] != 'w') continue;
    const unsigned long from = std::stoul(span.substr(0, span.find('-')), nullptr, 16);
    const unsigned long to = std::stoul(span.substr(span.find('-') + 1), nullptr, 16);
    std::string bytes(to - from, '\0');
    const ssize_t got = ::pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (got <= 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    for (std::size_t at = bytes.find(text); at != std::string::npos;
         at = bytes.find(text, at + 1)) {
      const unsigned long address = from + at;
      if (address < skip.from || address >= skip.to) found.push_back(address);
    }
  }
  ::close(memory);
  return found;
}

TEST_F(FlashTest, NoCopyOfTheCodeLeftDuringTheErase) {
  SimConfig config = QuickDevice();
  config.bootCode = DistinctCode;
  config.delays[SimCommand::Erase] = std::chrono::seconds(4);
  Attach(config);
  EnvironmentChanges environment = FlashEnvironment();
  environment["KELVARN_BOOT_CODE"] = DistinctCode;

  FlashProcess flash({"--port", Port(), "program", files.File("f.bin", PatternBytes(300))},
                     environment);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto erasing = [&] {
    for (const std::string& line : sim().Lines()) {
      if (line == "$E") return true;
    }
    return false;
  };
  while (!erasing() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(erasing()) << "the erase never started";
  const std::vector<unsigned long> copies =
      CopiesIn(flash.Pid(), DistinctCode, EnvironmentOf(flash.Pid()));
  const FlashResult result = flash.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(copies.size(), 0U) << "a copy of the code at 0x" << std::hex
                               << (copies.empty() ? 0 : copies.front());
}

}  // namespace
