#include "bench/BoardRuns.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "testkit/ChildProcess.h"
#include "sim/KelvarnSim.h"

namespace {
constexpr const char* BootCode = "123456";
constexpr std::chrono::minutes RunLimit{20};
}  // namespace

std::vector<BoardRun> RunBoards(const std::string& flash, const std::string& workDir,
                                const Payload& payload, int boards,
                                std::chrono::microseconds latencyTimer) {
  SimConfig config;
  config.bootCode = BootCode;
  config.delays.clear();  // no erase wait: the transfer is what is measured
  config.paced = true;
  config.latencyTimer = latencyTimer;

  std::vector<std::unique_ptr<KelvarnSim>> devices;
  for (int i = 0; i < boards; ++i) devices.push_back(std::make_unique<KelvarnSim>(config));

  using Clock = std::chrono::steady_clock;
  std::vector<std::unique_ptr<ChildProcess>> loaders;
  std::vector<Clock::time_point> started;
  for (int i = 0; i < boards; ++i) {
    LaunchPlan plan;
    plan.argv = {flash, "--port", devices[i]->SlavePath(), "--quiet", "program", payload.path};
    plan.environment = {{"KELVARN_BOOT_CODE", BootCode}};
    plan.errors = workDir + "/board-" + std::to_string(i) + ".err";
    started.push_back(Clock::now());
    loaders.push_back(std::make_unique<ChildProcess>(plan));
  }

  std::string image;
  {
    std::ifstream file(payload.path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), {});
    if (image.size() % BlockBytes != 0)
      image.append(BlockBytes - image.size() % BlockBytes, '\xFF');
  }
  std::vector<BoardRun> runs;
  for (int i = 0; i < boards; ++i) {
    const std::optional<ChildExit> exit = loaders[i]->Wait(RunLimit);
    const double seconds = std::chrono::duration<double>(Clock::now() - started[i]).count();
    if (!exit || exit->status != 0) {
      throw std::runtime_error("kelvarn-flash on board " + std::to_string(i) + " failed: " +
                               FileText(workDir + "/board-" + std::to_string(i) + ".err"));
    }
    if (devices[i]->Image() != image) {
      throw std::runtime_error("board " + std::to_string(i) + " holds another image");
    }
    runs.push_back({static_cast<double>(payload.size) / seconds, exit->CpuSeconds()});
  }
  return runs;
}
