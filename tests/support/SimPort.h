// A kelvarn-sim attached to one COM port for the length of a test.
#pragma once

#include <cstdlib>
#include <string>

#include "serial/SerialCom.h"
#include "sim/KelvarnSim.h"

class SimPort {
 public:
  explicit SimPort(ComPort port, SimConfig config = {})
      : port_(port), variable_("KELVARN_COM" + std::to_string(port)), sim_(std::move(config)) {
    ::setenv(variable_.c_str(), sim_.SlavePath().c_str(), 1);
  }
  ~SimPort() {
    ComClose(port_);
    ::unsetenv(variable_.c_str());
  }
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  KelvarnSim& sim() { return sim_; }
  KelvarnSim* operator->() { return &sim_; }
  ComPort port() const { return port_; }

 private:
  ComPort port_;
  std::string variable_;
  KelvarnSim sim_;
};
