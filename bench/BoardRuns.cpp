#include "bench/BoardRuns.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "bench/TreeMemory.h"
#include "testkit/ChildProcess.h"
#include "sim/KelvarnSim.h"

namespace {
constexpr const char* BootCode = "123456";
constexpr std::chrono::minutes RunLimit{20};
}  // namespace

BoardRun RunBoards(const std::string& flash, const std::string& workDir, const Payload& payload,
                   int boards, std::chrono::microseconds latencyTimer) {
  SimConfig config;
  config.bootCode = BootCode;
  config.delays.clear();  // no erase wait: the transfer is what is measured
  config.paced = true;
  config.latencyTimer = latencyTimer;

  std::vector<std::unique_ptr<KelvarnSim>> devices;
  for (int i = 0; i < boards; ++i) devices.push_back(std::make_unique<KelvarnSim>(config));

  // The command itself, its boards on threads of its one process: the whole run's CPU comes
  // back with its exit.
  LaunchPlan plan;
  plan.argv = {flash};
  for (const auto& device : devices)
    plan.argv.insert(plan.argv.end(), {"--port", device->SlavePath()});
  plan.argv.insert(plan.argv.end(), {"--quiet", "program", payload.path});
  plan.environment = {{"KELVARN_BOOT_CODE", BootCode}};
  const std::string log = workDir + "/boards.err";
  plan.errors = log;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  ChildProcess command(plan);
  TreeMemory memory(command.Pid(), std::chrono::milliseconds(20));
  const std::optional<ChildExit> exit = command.Wait(RunLimit);
  const TreeMemoryPeak tree = memory.Stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!exit || exit->status != 0) {
    throw std::runtime_error(
        "kelvarn-flash for " + std::to_string(boards) + " boards " +
        (exit ? "ended with status " + std::to_string(exit->status) : std::string("did not end")) +
        ": " + FileText(log));
  }

  std::string image;
  {
    std::ifstream file(payload.path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), {});
    if (image.size() % BlockBytes != 0)
      image.append(BlockBytes - image.size() % BlockBytes, '\xFF');
  }
  for (int i = 0; i < boards; ++i) {
    if (!devices[i]->TransferDone() || devices[i]->Image() != image) {
      throw std::runtime_error("board " + std::to_string(i) + " (" + devices[i]->SlavePath() +
                               ") holds another image");
    }
  }
  return {static_cast<double>(payload.size) / seconds, exit->CpuSeconds(), tree.sumOfPeaksKiB,
          tree.simultaneousKiB, tree.processes};
}
