#include "bench/StationWait.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "sim/KelvarnSim.h"
#include "testkit/ChildProcess.h"

namespace {

// One station on `port`, left to wait for `waiting`, then ended as Ctrl-C ends it; the
// share of one core its whole life took.
double StationShare(const std::string& flash, const std::string& workDir, const std::string& port,
                    std::chrono::seconds waiting) {
  LaunchPlan plan;
  plan.argv = {flash, "--port", port, "station", workDir + "/station-firmware.bin"};
  plan.errors = workDir + "/station.err";
  const auto began = std::chrono::steady_clock::now();
  ChildProcess station(plan);
  std::this_thread::sleep_for(waiting);
  station.Signal(SIGINT);
  const std::optional<ChildExit> exit = station.Wait(std::chrono::seconds(30));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!exit || exit->status != 0) {
    throw std::runtime_error("the waiting station did not end with status 0 (" + workDir +
                             "/station.err)");
  }
  return exit->CpuSeconds() / seconds;
}

}  // namespace

StationWaitFigures MeasureStationWait(const std::string& flash, const std::string& workDir,
                                      std::chrono::seconds waiting) {
  // Never read: no board ever comes.
  std::ofstream(workDir + "/station-firmware.bin", std::ios::binary) << "firmware";
  StationWaitFigures figures;
  figures.seconds = std::chrono::duration<double>(waiting).count();
  figures.adapterOutShare = StationShare(flash, workDir, workDir + "/no-adapter", waiting);
  // A device that answers nothing at all: the port opens, every look's ID times out.
  SimConfig off;
  off.unanswered = {SimCommand::Id, SimCommand::Version};
  KelvarnSim board(off);
  figures.boardOffShare = StationShare(flash, workDir, board.SlavePath(), waiting);
  return figures;
}
