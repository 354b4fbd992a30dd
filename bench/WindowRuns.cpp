#include "bench/WindowRuns.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testkit/ChildProcess.h"
#include "sim/KelvarnSim.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The sample ends this long before the erase answer is due, so that none of the work after
// the wait is in it.
constexpr std::chrono::seconds SampleMargin{1};
constexpr milliseconds StartLimit{30'000};

const std::pair<std::string, std::string> Offscreen{"QT_QPA_PLATFORM", "offscreen"};

std::string WaiterName(Waiter waiter) { return waiter == Waiter::Window ? "window" : "headless"; }

struct WaitSetup {
  std::unique_ptr<KelvarnSim> sim;
  std::unique_ptr<ChildProcess> child;
  std::string log;
  WaitRun run;
  std::string failure;
};

void Measure(WaitSetup& setup, std::chrono::seconds erase) {
  // Lines: the boot-loader start, then "$E"; the wait begins as "$E" is in.
  if (!setup.sim->WaitForLines(2, StartLimit)) {
    setup.failure = "no erase command";
    return;
  }
  const Clock::time_point from = Clock::now();
  const double cpuFrom = setup.child->CpuSecondsSoFar();
  std::this_thread::sleep_until(from + erase - SampleMargin);
  const double cpuTo = setup.child->CpuSecondsSoFar();
  setup.run.spanSeconds = std::chrono::duration<double>(Clock::now() - from).count();
  setup.run.cpuSeconds = cpuTo - cpuFrom;

  const auto exit = setup.child->Wait(StartLimit + erase);
  if (!exit) {
    setup.failure = "did not end";
  } else if (exit->status != 0) {
    setup.failure =
        "exit status " + std::to_string(exit->status) + ": " + FileText(setup.log).substr(0, 400);
  } else if (setup.sim->Lines().size() < 3 || !setup.sim->TransferDone()) {
    setup.failure = "the sequence did not go through";
  }
}

}  // namespace

std::vector<WaitRun> RunWaits(const Programs& programs, const std::vector<Waiter>& waiters,
                              std::chrono::seconds erase, const Payload& payload) {
  std::vector<WaitSetup> setups(waiters.size());
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    SimConfig config;
    config.delays = {{SimCommand::Erase, std::chrono::duration_cast<milliseconds>(erase)}};
    setups[i].sim = std::make_unique<KelvarnSim>(config);
    setups[i].log = programs.workDir + "/wait-" + std::to_string(i) + ".log";

    LaunchPlan plan;
    plan.errors = setups[i].log;
    plan.environment = {{"KELVARN_COM1", setups[i].sim->SlavePath()},
                        {"KELVARN_BOOT_CODE", config.bootCode}};
    if (waiters[i] == Waiter::Window) {
      plan.argv = {programs.window, "program", payload.path};
      plan.environment.push_back(Offscreen);
    } else {
      plan.argv = {programs.loader, payload.path};
    }
    setups[i].child = std::make_unique<ChildProcess>(plan);
  }

  std::vector<std::thread> threads;
  for (WaitSetup& setup : setups) threads.emplace_back([&setup, erase] { Measure(setup, erase); });
  for (std::thread& thread : threads) thread.join();

  std::vector<WaitRun> runs;
  for (std::size_t i = 0; i < setups.size(); ++i) {
    if (!setups[i].failure.empty()) {
      throw std::runtime_error("erase wait, " + WaiterName(waiters[i]) + ": " + setups[i].failure);
    }
    runs.push_back(setups[i].run);
  }
  return runs;
}

StartRun RunStart(const Programs& programs) {
  const std::string out = programs.workDir + "/start.out";
  const std::string log = programs.workDir + "/start.log";
  LaunchPlan plan;
  plan.argv = {programs.window, "start"};
  plan.environment = {Offscreen};
  plan.output = out;
  plan.errors = log;

  const Clock::time_point launch = Clock::now();
  ChildProcess child(plan);
  const auto exit = child.Wait(StartLimit);
  if (!exit || exit->status != 0) {
    throw std::runtime_error("bench-window start failed: " + FileText(log).substr(0, 400));
  }
  std::istringstream said(FileText(out));
  std::string word;
  long long shownNs = 0;
  if (!(said >> word >> shownNs) || word != "shown")
    throw std::runtime_error("bench-window start said nothing");

  StartRun run;
  const auto shown = Clock::time_point(std::chrono::nanoseconds(shownNs));
  run.secondsToPainted = std::chrono::duration<double>(shown - launch).count();
  run.peakRssKiB = exit->peakRssKiB;
  return run;
}

long RunAppPeakKiB(const Programs& programs, milliseconds after) {
  LaunchPlan plan;
  plan.argv = {programs.app};
  plan.environment = {Offscreen};
  plan.errors = programs.workDir + "/app.log";
  ChildProcess child(plan);
  std::this_thread::sleep_for(after);
  const long peak = child.StatusKiB("VmHWM");
  if (peak == 0) throw std::runtime_error("kelvarn-loader: no VmHWM (did it end early?)");
  child.Terminate();
  if (!child.Wait(milliseconds(10'000)))
    throw std::runtime_error("kelvarn-loader did not end on SIGTERM");
  return peak;
}
