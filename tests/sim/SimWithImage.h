// A simulator that writes the image it receives into a file of the test's own, and the
// loader's end of its line: the fixture of the block-mode tests, in both receive modes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/SlaveLine.h"
#include "tests/support/TempFiles.h"

class SimWithImage : public testing::Test {
 protected:
  explicit SimWithImage(bool xmodemStandard = false) : device_(WithImage(xmodemStandard)) {}

  // Sends one frame and takes the one-byte answer.
  std::string SendFrame(const std::string& frame) {
    line().Write(frame);
    return line().ReadCount(1);
  }
  SlaveLine& line() { return device_.line; }
  KelvarnSim& sim() { return device_.sim; }

  TempDir dir_;
  std::string imagePath_ = dir_.Path("image.bin");
  SimOnLine device_;

  // The quick device writing to imagePath_; tests that set a fault start from it.
  SimConfig WithImage(bool xmodemStandard = false) const {
    SimConfig config = QuickConfig();
    config.xmodemStandard = xmodemStandard;
    config.imagePath = imagePath_;
    return config;
  }
};
