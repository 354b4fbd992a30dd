#include "tests/support/WineSkip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

void SkipWithoutWindowsBuild(ProbeBackend backend) {
  if (backend != ProbeBackend::Wine) return;
  const std::string missing = WindowsBuildMissing();
  if (missing.empty()) return;
  const char* required = std::getenv("KELVARN_REQUIRE_WINE");
  if (required != nullptr && *required != '\0' && std::string(required) != "0") {
    GTEST_FAIL() << "KELVARN_REQUIRE_WINE is set, but " << missing;
  }
  GTEST_SKIP() << missing;
}
