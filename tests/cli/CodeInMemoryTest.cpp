// Once the start command has gone out, kelvarn-flash program holds no copy of the access
// code in its memory (the environment's text aside), while it goes on with
// the erase: its memory is read from outside, through /proc, during that wait.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/cli/FlashFixture.h"
#include "tests/cli/FlashProcess.h"

namespace {

constexpr const char* DistinctCode = "907153";
constexpr unsigned long MostMappingBytes = 1UL << 30;

// The addresses of every copy of `text` in the process's writable memory, but for those
// that follow the end of the name `variable` or are followed by what follows the value in the
// environment block, `next` (the block itself, and pieces of it the C library, the loader or
// a sanitizer's runtime copied whole while reading the environment: not the program's copies).
std::vector<unsigned long> CopiesIn(int pid, const std::string& text, const std::string& variable,
                                    const std::string& next) {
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
    // A sanitizer's shadow memory spans terabytes and holds none of the program's data.
    if (to - from > MostMappingBytes) continue;
    std::string bytes(to - from, '\0');
    const ssize_t got = ::pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (got <= 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    for (std::size_t at = bytes.find(text); at != std::string::npos;
         at = bytes.find(text, at + 1)) {
      const std::string assignment = variable + "=";
      const bool inVariable =
          at >= assignment.size() &&
          bytes.compare(at - assignment.size(), assignment.size(), assignment) == 0;
      const bool beforeNext =
          !next.empty() && bytes.compare(at + text.size(), next.size(), next) == 0;
      if (!inVariable && !beforeNext) found.push_back(from + at);
    }
  }
  ::close(memory);
  return found;
}

// The bytes that follow `value` in the process's environment block: its NUL and the start of
// the next entry; empty when the value ends the block (a NUL alone would excuse every copy).
std::string AfterInEnvironment(int pid, const std::string& value) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string block((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t at = block.find("=" + value + std::string(1, '\0'));
  if (at == std::string::npos) return {};
  const std::string next = block.substr(at + 1 + value.size(), 6);
  return next.size() < 6 ? std::string() : next;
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
  const std::vector<unsigned long> copies = CopiesIn(flash.Pid(), DistinctCode, "_BOOT_CODE",
                                                     AfterInEnvironment(flash.Pid(), DistinctCode));
  const FlashResult result = flash.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::ostringstream where;
  where << std::hex << "copies at";
  for (const unsigned long address : copies) where << " 0x" << address;
  EXPECT_EQ(copies.size(), 0U) << where.str();
}

}  // namespace
