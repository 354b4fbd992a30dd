#include "testkit/XDisplay.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "testkit/ChildProcess.h"

namespace {

constexpr const char* XvfbProgram = "/usr/bin/Xvfb";
constexpr std::chrono::seconds StartLimit{20};

}  // namespace

XDisplay::XDisplay() {
  if (::access(XvfbProgram, X_OK) != 0) {
    throw std::runtime_error(std::string("no ") + XvfbProgram + " (package xvfb)");
  }
  // Xvfb picks a free display number and writes it on its standard output.
  LaunchPlan plan;
  plan.argv = {XvfbProgram, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  plan.output = ChildStream::Pipe();
  server_ = std::make_unique<ChildProcess>(plan);
  std::string number = server_->OutputLine(StartLimit);
  while (!number.empty() && (number.back() == ' ' || number.back() == '\r')) number.pop_back();
  if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
  name_ = ":" + number;
}

XDisplay::~XDisplay() {
  server_->Terminate();
  // The destructor of the launcher kills and reaps it if it does not end by itself.
  static_cast<void>(server_->Wait(std::chrono::seconds(2)));
}
