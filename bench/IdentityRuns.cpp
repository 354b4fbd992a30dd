#include "bench/IdentityRuns.h"

#include <chrono>
#include <stdexcept>

#include "device/Operations.h"
#include "sim/KelvarnSim.h"

std::vector<double> MeasureIdentitySteps(int runs) {
  SimConfig config;
  config.delays.clear();  // the device's own time to answer is not the loader's cost
  KelvarnSim device(config);
  SerialPort port(device.SlavePath());
  if (!port.Open("115200,n,8,1")) {
    throw std::runtime_error("identity: cannot open " + device.SlavePath());
  }
  OperationEvents events;
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const IdentifyResult result = Identify(port, events);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!result.ok) throw std::runtime_error("identity: no answer in run " + std::to_string(run));
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  port.Close();
  return ms;
}
